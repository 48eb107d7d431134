/*
 * Checks how HexImage loads Intel HEX firmware into a 64 KiB image, from lines in memory through
 * LoadLines and from disk through LoadFile. Rec and Data build records with correct checksums.
 * Tables of accepted files check extent, page count and every byte, with the rest 0xFF; tables of
 * refused files check status, line and message, and that the image loaded before stays. The disk
 * tests cover line ends, unreadable and special files, size limits checked before and while
 * reading, over-long lines, and how often the pump callback runs. An optional table compares
 * against files written by the tool named in TQ6_OBJCOPY.
 */
#include "HexImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tq6;
namespace fs = std::filesystem;

namespace {

// One record with a correct checksum.
std::string Rec(std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t>& data) {
    // The bytes before the checksum are count, address high, address low, type, then data. The
    // checksum is 0x100 minus the low byte of their sum, so the whole record sums to 0 mod 256.
    // Data(0, {0x12}) sums to 0x13, gets ED, and reads ":0100000012ED".
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()),
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : bytes)
        sum += b;
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string text = ":";
    // Two hex digits and the terminator fill buf exactly.
    char buf[3];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        text += buf;
    }
    return text;
}

std::string Data(std::uint16_t address, const std::vector<std::uint8_t>& data) {
    return Rec(address, 0x00, data);
}

// End-of-file record: count 0, address 0, type 01, checksum FF.
const std::string kEof = ":00000001FF";

// Bytes base, base + 1, and so on, wrapping at 256; Fill(16, 0xA0) is A0 through AF.
std::vector<std::uint8_t> Fill(std::size_t n, std::uint8_t base) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(base + i);
    return v;
}

// Lowers the whole record text, colon to checksum, to show lower-case digits load.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A fresh directory under the system temp path, made by mkdtemp and removed with its contents on
// destruction. Removal errors go into the error_code and are ignored.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tq6hexXXXXXX").string();
        // mkdtemp rewrites the X's of the template in place, which is why a writable std::string
        // is passed.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return fs::path(path_) / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Binary mode writes "\r\n" and "\n" exactly as given.
void WriteFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
}

} // namespace

// Digits add four bits at a time from the left, so only the last four count; empty input and bad
// digits give no error.
TEST(HexToWord, ConvertsDigitsIntoSixteenBits) {
    EXPECT_EQ(HexToWord(""), 0);
    EXPECT_EQ(HexToWord("0"), 0);
    EXPECT_EQ(HexToWord("FF"), 0xFF);
    EXPECT_EQ(HexToWord("1234"), 0x1234);
    EXPECT_EQ(HexToWord("ABCDEF"), 0xCDEF); // shifted out past 16 bits
    EXPECT_EQ(HexToWord("ffee"), 0xFFEE);   // lower case is accepted
    EXPECT_EQ(HexToWord("1G"), 0x10);       // not a digit: counts as 0
}

// --- valid files ---

struct ValidCase {
    // extent is the expected ImageExtent, one past the highest byte written and held at 0xFFFF
    // when the data reaches the top; pages is the expected PageCount.
    const char* name;
    std::vector<std::string> lines;
    std::uint16_t extent;
    std::uint16_t pages;
    std::map<std::uint32_t, std::uint8_t> bytes; // addresses checked besides "the rest is FF"
};

// gtest prints parameters through PrintTo; printing only the name keeps failure output short.
void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows are loads that must succeed.
class HexValid : public ::testing::TestWithParam<ValidCase> {};

// The file name "t.hex" would only show in a message, and a success carries none.
TEST_P(HexValid, Loads) {
    const ValidCase& c = GetParam();
    HexImage img;
    const HexLoadResult r = img.LoadLines(c.lines, "t.hex");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(img.ImageExtent, c.extent);
    EXPECT_EQ(img.PageCount, c.pages);
    // Every flash address is checked, and ASSERT stops at the first wrong byte so one fault does
    // not flood the output.
    for (std::uint32_t a = 0; a < kFlashSize; ++a) {
        const auto it = c.bytes.find(a);
        const std::uint8_t want = it == c.bytes.end() ? 0xFF : it->second;
        ASSERT_EQ(img.FirmwareImage[a], want) << "address " << a;
    }
}

// Maps each byte of data to start plus its index, for the expected-bytes column.
std::map<std::uint32_t, std::uint8_t> Range(std::uint32_t start,
                                            const std::vector<std::uint8_t>& data) {
    std::map<std::uint32_t, std::uint8_t> m;
    for (std::size_t i = 0; i < data.size(); ++i)
        m[start + static_cast<std::uint32_t>(i)] = data[i];
    return m;
}

// PageCount is ImageExtent / 256 + 1: 0x1000 gives 17, 0xABCF gives 0xAC, and 0x100 gives 2 though
// the data sits in page 0. Extended-address records of zero and start-address records load with no
// effect, and data after the end record still loads. A later record overwrites an earlier one byte
// by byte. A line not starting with ':', even one with leading blanks or one past the length
// limit, is skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, HexValid,
    ::testing::Values(
        ValidCase{"oneByteAtZero", {Data(0, {0x12}), kEof}, 1, 1, {{0, 0x12}}},
        ValidCase{"oneByteAt0FFF", {Data(0x0FFF, {0x34}), kEof}, 0x1000, 17, {{0x0FFF, 0x34}}},
        ValidCase{"oneByteAt1000", {Data(0x1000, {0x56}), kEof}, 0x1001, 17, {{0x1000, 0x56}}},
        ValidCase{"extendedLinearZeroIsHarmless",
                  {Rec(0, 0x04, {0x00, 0x00}), Data(0x0100, {1, 2}), kEof},
                  0x0102,
                  2,
                  {{0x100, 1}, {0x101, 2}}},
        ValidCase{"extendedSegmentZeroIsHarmless",
                  {Rec(0, 0x02, {0x00, 0x00}), Data(0x0200, {9}), kEof},
                  0x0201,
                  3,
                  {{0x200, 9}}},
        ValidCase{"startAddressRecordsIgnored",
                  {Rec(0, 0x03, {0x00, 0x00, 0x12, 0x34}), Rec(0, 0x05, {0, 0, 0x12, 0x34}),
                   Data(0, {7}), kEof},
                  1,
                  1,
                  {{0, 7}}},
        ValidCase{"dataAfterEofLoaded",
                  {Data(0, {1}), kEof, Data(0x10, {2})},
                  0x11,
                  1,
                  {{0, 1}, {0x10, 2}}},
        ValidCase{"countZeroSkipped",
                  {":0000000000", Rec(0x4000, 0x00, {}), Data(0x10, {4}), kEof},
                  0x11,
                  1,
                  {{0x10, 4}}},
        ValidCase{"laterRecordWins",
                  {Data(0x20, {1, 2, 3}), Data(0x21, {9}), kEof},
                  0x23,
                  1,
                  {{0x20, 1}, {0x21, 9}, {0x22, 3}}},
        ValidCase{"sixteenBytesAtTop",
                  {Data(0xFFF0, Fill(16, 0xA0)), kEof},
                  0xFFFF,
                  256,
                  Range(0xFFF0, Fill(16, 0xA0))},
        ValidCase{"emptyAndForeignLinesSkipped",
                  {"", "; comment", "  :0100000012ED", Data(0x30, {5}), "", kEof},
                  0x31,
                  1,
                  {{0x30, 5}}},
        ValidCase{"lowerCaseDigits",
                  {Lower(Data(0xABCD, {0xEF, 0xBE})), Lower(kEof)},
                  0xABCF,
                  0xAC,
                  {{0xABCD, 0xEF}, {0xABCE, 0xBE}}},
        ValidCase{"trailingBlanksAndCr", {Data(0, {3}) + " \t\r", kEof + "\r"}, 1, 1, {{0, 3}}},
        ValidCase{
            "extentAt0100", {Data(0x00F0, Fill(16, 0)), kEof}, 0x100, 2, Range(0xF0, Fill(16, 0))},
        ValidCase{"blanksUpToTheLineLimit",
                  {Data(0, {3}) + std::string(kMaxHexLineLength - Data(0, {3}).size(), ' ')},
                  1,
                  1,
                  {{0, 3}}},
        ValidCase{"foreignLineOverTheLimitSkipped",
                  {";" + std::string(2 * kMaxHexLineLength, 'x'), Data(0, {3})},
                  1,
                  1,
                  {{0, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- refused files ---

struct RefusedCase {
    // The 1-based line of the refusal, or 0 when the file as a whole is refused.
    const char* name;
    std::vector<std::string> lines;
    std::size_t line;
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows are files the loader must refuse.
class HexRefused : public ::testing::TestWithParam<RefusedCase> {};

// The NoData message; the test uses it to tell NoData from Refused.
const std::string kNoData = "TQ-6.hex holds no data records: there is no firmware in it to program";

// Loads a two-byte image at 0x100 first, then checks that a refused load leaves its extent, page
// count and every byte as they were.
TEST_P(HexRefused, RefusesAndKeepsThePreviousImage) {
    const RefusedCase& c = GetParam();
    HexImage img;
    ASSERT_TRUE(img.LoadLines({Data(0x0100, {0xAA, 0xBB}), kEof}).ok());
    const FlashImage before = img.FirmwareImage;

    const HexLoadResult r = img.LoadLines(c.lines, "TQ-6.hex");
    EXPECT_EQ(r.status, c.message == kNoData ? HexLoadResult::NoData : HexLoadResult::Refused);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(img.ImageExtent, 0x102);
    EXPECT_EQ(img.PageCount, 2);
    EXPECT_TRUE(img.FirmwareImage == before);
}

// For ":0100000012EE" the bytes sum to 0x13, which needs ED. Columns count from the colon as 1, so
// 'G' is column 10, and a blank shows as 0x20. Once a byte count is readable, a short record
// reports it; a bare ":" does not. Sixteen bytes at 0xFFF8 would end at 0x10007. Checksums are
// still checked after the end record.
INSTANTIATE_TEST_SUITE_P(
    Table, HexRefused,
    ::testing::Values(
        RefusedCase{"badChecksum",
                    {Data(0, {1}), ":0100000012EE", kEof},
                    2,
                    "TQ-6.hex line 2: bad checksum (record has EE, computed ED)"},
        RefusedCase{"nonHexCharacter",
                    {":01000000G2ED"},
                    1,
                    "TQ-6.hex line 1: non-hex character 'G' in column 10"},
        RefusedCase{"blankInsideRecord",
                    {":01000000 12ED"},
                    1,
                    "TQ-6.hex line 1: non-hex character 0x20 in column 10"},
        RefusedCase{"shorterThanByteCount",
                    {":1000000001020304F2"},
                    1,
                    "TQ-6.hex line 1: record shorter than its byte count of 16"},
        RefusedCase{"headerCutShort",
                    {":10000"},
                    1,
                    "TQ-6.hex line 1: record shorter than its byte count of 16"},
        RefusedCase{"onlyColon", {":"}, 1, "TQ-6.hex line 1: record too short"},
        RefusedCase{"extraAfterChecksum",
                    {":0100000012ED00"},
                    1,
                    "TQ-6.hex line 1: extra characters after the checksum"},
        RefusedCase{"dataPastTop",
                    {Data(0, {1}), Data(0xFFF8, Fill(16, 0)), kEof},
                    2,
                    "TQ-6.hex line 2: data runs past address FFFF"},
        RefusedCase{"extendedLinearNonZero",
                    {":020000040001F9", Data(0, {1}), kEof},
                    1,
                    "TQ-6.hex line 1: extended linear address 0001 is outside the 64 KiB flash"},
        RefusedCase{"extendedSegmentNonZero",
                    {Data(0, {1}), ":020000021000EC", kEof},
                    2,
                    "TQ-6.hex line 2: extended segment address 1000 is outside the 64 KiB "
                    "flash"},
        RefusedCase{"badChecksumAfterEof",
                    {Data(0, {1}), kEof, ":0100000012EE"},
                    3,
                    "TQ-6.hex line 3: bad checksum (record has EE, computed ED)"},
        RefusedCase{"recordLineOverTheLimit",
                    {Data(0, {1}),
                     Data(1, {3}) + std::string(kMaxHexLineLength + 1 - Data(1, {3}).size(), ' ')},
                    2,
                    "TQ-6.hex line 2: line longer than 1024 characters (a record has at most "
                    "521)"},
        // Files without a data record would erase the flash and report an update.
        RefusedCase{"emptyFile", {}, 0, kNoData}, RefusedCase{"onlyEof", {kEof}, 0, kNoData},
        RefusedCase{
            "onlyCountZeroRecords", {":0000000000", Rec(0x4000, 0x00, {}), kEof}, 0, kNoData},
        RefusedCase{"onlyAddressRecords",
                    {Rec(0, 0x04, {0x00, 0x00}), Rec(0, 0x03, {0x00, 0x00, 0x12, 0x34}), kEof},
                    0,
                    kNoData},
        RefusedCase{
            "aBackupsJson", {"{", "    \"format\": \"tq6config-backup\",", "}"}, 0, kNoData}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh image holds zeros rather than 0xFF, and no pages, until a load succeeds.
TEST(HexImage, ZerosBeforeTheFirstLoad) {
    HexImage img;
    EXPECT_EQ(img.ImageExtent, 0);
    EXPECT_EQ(img.PageCount, 0);
    EXPECT_EQ(img.FirmwareImage[0], 0);
    EXPECT_EQ(img.FirmwareImage[0xFFFF], 0);
}

// The second load starts from all 0xFF: the first file's byte at 0x2000 is gone and the extent is
// the second file's.
TEST(HexImage, EveryLoadStartsFromErasedFlash) {
    HexImage img;
    ASSERT_TRUE(img.LoadLines({Data(0x2000, {1}), kEof}).ok());
    ASSERT_TRUE(img.LoadLines({Data(0x0000, {2}), kEof}).ok());
    EXPECT_EQ(img.FirmwareImage[0x2000], 0xFF);
    EXPECT_EQ(img.FirmwareImage[0], 2);
    EXPECT_EQ(img.ImageExtent, 1);
}

TEST(HexImage, PumpsBeforeTheFirstLineThenOncePerPumpBytes) {
    // An empty line takes one byte of the file, its line end.
    const std::size_t n = HexImage::kPumpBytes;
    // With n = kPumpBytes: 0 lines pump once, up front; n lines reach exactly n bytes and stay at
    // 1; n + 1 lines give 2, 2n give 2, and 2n + 1 give 3.
    for (const auto& [lines, want] : std::vector<std::pair<std::size_t, int>>{
             {0, 1}, {n, 1}, {n + 1, 2}, {2 * n, 2}, {2 * n + 1, 3}}) {
        SCOPED_TRACE(lines);
        HexImage img;
        int pumps = 0;
        // Blank lines hold no firmware: read to the end all the same, then refused.
        ASSERT_EQ(img.LoadLines(std::vector<std::string>(lines), "", [&] { ++pumps; }).status,
                  HexLoadResult::NoData);
        EXPECT_EQ(pumps, want);
    }
}

// With an empty file name, the prefix is just "Line N:", with a capital L.
TEST(HexImage, MessageWithoutNameStartsWithLine) {
    HexImage img;
    EXPECT_EQ(img.LoadLines({":0100000012EE"}).message,
              "Line 1: bad checksum (record has EE, computed ED)");
}

// --- files on disk ---

TEST(HexFile, MissingFileIsReportedAndChangesNothing) {
    // NotFound names the path in full, and the image loaded before keeps its extent of 6 and its
    // byte at 5.
    TempDir dir;
    HexImage img;
    ASSERT_TRUE(img.LoadLines({Data(5, {5}), kEof}).ok());
    const std::string path = (dir / "TQ-6-missing.hex").string();
    const HexLoadResult r = img.LoadFile(path);
    EXPECT_EQ(r.status, HexLoadResult::NotFound);
    EXPECT_EQ(r.message, "File not found: " + path);
    EXPECT_EQ(img.ImageExtent, 6);
    EXPECT_EQ(img.FirmwareImage[5], 5);
}

// Opening a directory fails as Unreadable. The rfind at 0 is a prefix test, so the message may
// carry more after the path.
TEST(HexFile, DirectoryIsUnreadable) {
    TempDir dir;
    HexImage img;
    const HexLoadResult r = img.LoadFile(dir.path().string());
    EXPECT_EQ(r.status, HexLoadResult::Unreadable);
    EXPECT_EQ(r.message.rfind("Cannot read file: " + dir.path().string(), 0), 0u) << r.message;
    EXPECT_EQ(img.PageCount, 0);
}

// Permission bits do not stop root from reading, so the test is skipped there; chmod 0 removes all
// access.
TEST(HexFile, FileWithoutReadPermissionIsUnreadable) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const auto p = dir / "TQ-6.hex";
    WriteFile(p, Data(0, {1}) + "\n" + kEof + "\n");
    ::chmod(p.c_str(), 0);
    HexImage img;
    EXPECT_EQ(img.LoadFile(p.string()).status, HexLoadResult::Unreadable);
}

// Each line puts one byte at the next address, so an extent of 3 shows all three lines were read,
// the last one without a line end included.
TEST(HexFile, CrLfAndLfLineEndsAndLastLineWithoutEnd) {
    TempDir dir;
    const auto p = dir / "TQ-6.hex";
    WriteFile(p, Data(0, {1}) + "\r\n" + Data(1, {2}) + "\n" + Data(2, {3}));
    HexImage img;
    ASSERT_TRUE(img.LoadFile(p.string()).ok());
    EXPECT_EQ(img.ImageExtent, 3);
    EXPECT_EQ(img.FirmwareImage[0], 1);
    EXPECT_EQ(img.FirmwareImage[1], 2);
    EXPECT_EQ(img.FirmwareImage[2], 3);
}

// The worst case for the pump: the most lines a file may hold. Counted from the bytes read,
// whatever the lines, the load pumps once for every kPumpBytes, not four million times.
TEST(HexFile, PumpsOncePerPumpBytesOfTheFile) {
    // The file is exactly at the size limit, so it is read rather than refused for size, and only
    // then refused for holding no data.
    TempDir dir;
    const auto p = dir / "TQ-6.hex";
    WriteFile(p, std::string(kMaxHexFileSize, '\n'));
    HexImage img;
    long pumps = 0;
    ASSERT_EQ(img.LoadFile(p.string(), [&] { ++pumps; }).status, HexLoadResult::NoData);
    EXPECT_EQ(pumps, static_cast<long>(kMaxHexFileSize / HexImage::kPumpBytes));
}

TEST(HexFile, RefusalNamesTheFileAndLine) {
    TempDir dir;
    const auto p = dir / "TQ-6-bad.hex";
    WriteFile(p, Data(0, {1}) + "\n" + Data(1, {2}) + "\n:0100020012EA\n" + kEof + "\n");
    HexImage img;
    const HexLoadResult r = img.LoadFile(p.string());
    EXPECT_EQ(r.status, HexLoadResult::Refused);
    EXPECT_EQ(r.line, 3u);
    EXPECT_EQ(r.message, "TQ-6-bad.hex line 3: bad checksum (record has EA, computed EB)");
    EXPECT_EQ(img.PageCount, 0);
}

// --- files refused before or while they are read ---

namespace {

// A file loaded before every refusal, so that each test also shows it stays.
HexImage Loaded() {
    // Each refusal test compares against this single byte at address 5.
    HexImage img;
    EXPECT_TRUE(img.LoadLines({Data(5, {5}), kEof}).ok());
    return img;
}

// Data(5, {5}) alone gives extent 6, one past address 5, and 6 / 256 + 1 = 1 page.
void ExpectUntouched(const HexImage& img) {
    EXPECT_EQ(img.ImageExtent, 6);
    EXPECT_EQ(img.PageCount, 1);
    EXPECT_EQ(img.FirmwareImage[5], 5);
}

// mkfifo only makes the pipe; it does not open it, so making it does not block.
fs::path MakeFifo(const fs::path& dir) {
    const fs::path p = dir / "TQ-6.hex";
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << std::strerror(errno);
    return p;
}

// bind makes a Unix-domain socket file at the path. strncpy leaves room for the terminator in
// sun_path, which addr{} has zeroed.
fs::path MakeSocket(const fs::path& dir) {
    const fs::path p = dir / "TQ-6.hex";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0)
        << std::strerror(errno);
    ::close(s); // the socket's name stays in the directory
    return p;
}

// The first of a few common paths that exists and is a block device; an empty path makes the test
// skip.
fs::path AnyBlockDevice(const fs::path&) {
    for (const char* p : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1"}) {
        struct stat st {};
        if (::stat(p, &st) == 0 && S_ISBLK(st.st_mode))
            return p;
    }
    return {};
}

struct SpecialCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make; // empty path: none on this machine
    // The file type expected in parentheses after the path.
    const char* what;
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows are files that are not regular files.
class HexSpecialFile : public ::testing::TestWithParam<SpecialCase> {};

// Opening a FIFO for reading waits for a writer, and a device may never end: each is refused
// from its type before it is opened, in this thread, without a line read.
TEST_P(HexSpecialFile, IsRefusedBeforeItIsOpened) {
    const SpecialCase& c = GetParam();
    TempDir dir;
    const fs::path path = c.make(dir.path());
    if (path.empty())
        GTEST_SKIP() << "no such file on this machine";
    HexImage img = Loaded();
    // The first pump comes before the first line, so zero pumps shows nothing was read.
    int pumps = 0;
    const HexLoadResult r = img.LoadFile(path.string(), [&] { ++pumps; });
    EXPECT_EQ(r.status, HexLoadResult::Unreadable);
    EXPECT_EQ(r.message, "Cannot read file: " + path.string() + " (" + c.what + ")");
    EXPECT_EQ(pumps, 0);
    ExpectUntouched(img);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexSpecialFile,
    ::testing::Values(SpecialCase{"fifo", MakeFifo, "a named pipe, not a regular file"},
                      SpecialCase{"symlinkToFifo",
                                  [](const fs::path& dir) {
                                      MakeFifo(dir);
                                      // The link's path is what gets loaded, so the check looks at
                                      // the FIFO behind the symlink, not at the link itself.
                                      fs::create_symlink(dir / "TQ-6.hex", dir / "link.hex");
                                      return dir / "link.hex";
                                  },
                                  "a named pipe, not a regular file"},
                      SpecialCase{"socket", MakeSocket, "a socket, not a regular file"},
                      SpecialCase{"devZero", [](const fs::path&) { return fs::path("/dev/zero"); },
                                  "a character device, not a regular file"},
                      SpecialCase{"devNull", [](const fs::path&) { return fs::path("/dev/null"); },
                                  "a character device, not a regular file"},
                      SpecialCase{"blockDevice", AnyBlockDevice,
                                  "a block device, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Records of `data` at 0, 16 bytes a record with CRLF, then end-of-file and blank lines up to
// exactly `size` bytes.
std::string RecordsOfSize(const std::vector<std::uint8_t>& data, std::size_t size) {
    // Builds the data once as 16-byte records with CRLF; data.size() must be a multiple of 16,
    // which 0x8000 is.
    std::string block;
    for (std::size_t a = 0; a < data.size(); a += 16)
        block +=
            Data(static_cast<std::uint16_t>(a),
                 std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(a),
                                           data.begin() + static_cast<std::ptrdiff_t>(a + 16))) +
            "\r\n";
    const std::string end = kEof + "\r\n";
    std::string out;
    // Repeats the whole block while it and the end record still fit. Each repeat rewrites the same
    // addresses, so the image is the data once whatever the count.
    while (out.size() + block.size() + end.size() <= size)
        out += block;
    out += end;
    // The rest is padded with '\n', each an empty line that is skipped.
    out.resize(size, '\n');
    return out;
}

struct SizeCase {
    const char* name;
    std::uintmax_t size;
    // ftruncate sets the size without writing, so a gigabyte costs no disk.
    bool sparse;         // only its size: no byte written, no disk used
    std::string message; // after the path; empty: loads
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows are sizes at and above the limit.
class HexFileSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HexFileSize, FilesOverTheLimitAreRefusedBeforeALineIsRead) {
    const SizeCase& c = GetParam();
    TempDir dir;
    const fs::path p = dir / "TQ-6.hex";
    // 0x8000 bytes make 2048 records of 16.
    const std::vector<std::uint8_t> data = Fill(0x8000, 7);
    if (c.sparse) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0) << std::strerror(errno);
        ::close(fd);
    } else {
        WriteFile(p, RecordsOfSize(data, c.size));
    }
    // The file size must match the case exactly before it is loaded.
    ASSERT_EQ(fs::file_size(p), c.size);

    HexImage img = Loaded();
    int pumps = 0;
    const HexLoadResult r = img.LoadFile(p.string(), [&] { ++pumps; });
    if (c.message.empty()) {
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(img.ImageExtent, 0x8000);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), img.FirmwareImage.begin()));
        return;
    }
    EXPECT_EQ(r.status, HexLoadResult::Refused);
    EXPECT_EQ(r.line, 0u);
    EXPECT_EQ(r.message, "File too large: " + p.string() + " " + c.message +
                             "; a firmware file for the 64 KiB flash is at most 4 MB");
    EXPECT_EQ(pumps, 0);
    ExpectUntouched(img);
}

// 1 << 30 bytes reads as 1024 MB, so an MB in these messages is 2^20 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, HexFileSize,
    ::testing::Values(SizeCase{"atTheLimit", kMaxHexFileSize, false, ""},
                      SizeCase{"oneByteOver", kMaxHexFileSize + 1, false, "is 4.1 MB"},
                      SizeCase{"sparseGiB", std::uintmax_t{1} << 30, true, "is 1024 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

// The size passes the check while the file is small. The first pump then appends kMaxHexFileSize
// bytes as one ';' line, so the refusal comes from the growth, seen while reading, and not from
// the content.
TEST(HexFile, FileThatGrowsWhileReadIsRefusedAtTheLimit) {
    TempDir dir;
    const fs::path p = dir / "TQ-6.hex";
    WriteFile(p, Data(0, {1}) + "\n" + kEof + "\n");
    HexImage img = Loaded();
    bool grown = false;
    // The first pump comes after the size was checked, before the first line.
    const HexLoadResult r = img.LoadFile(p.string(), [&] {
        // Only on the first pump, so the file grows once.
        if (!grown) {
            // A std::string on the left: GCC 12 at -O3 reports a false overlap for "literal" +
            // string.
            std::ofstream(p, std::ios::binary | std::ios::app)
                << std::string(";") + std::string(kMaxHexFileSize, 'x');
            grown = true;
        }
    });
    EXPECT_TRUE(grown);
    EXPECT_EQ(r.status, HexLoadResult::Refused);
    EXPECT_EQ(r.message, "File too large: " + p.string() +
                             " grew while it was read; a firmware file for the 64 KiB flash is "
                             "at most 4 MB");
    ExpectUntouched(img);
}

struct LongLineCase {
    const char* name;
    std::string content;
    // 0 means the file loads, with the two one-byte records giving extent 2.
    std::size_t line; // of the refusal; 0: loads
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows are files holding one line of about two million characters.
class HexFileLongLine : public ::testing::TestWithParam<LongLineCase> {};

// An over-long line starting with ':' is refused at its own line number, whether or not a line end
// follows. A line of the same length that does not start with ':' is skipped, and the records
// after it load.
TEST_P(HexFileLongLine, RecordLinesAreCutAndRefusedOthersSkipped) {
    const LongLineCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "TQ-6.hex", c.content);
    HexImage img = Loaded();
    const HexLoadResult r = img.LoadFile((dir / "TQ-6.hex").string());
    if (c.line == 0) {
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(img.ImageExtent, 2);
        return;
    }
    EXPECT_EQ(r.status, HexLoadResult::Refused);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.message, "TQ-6.hex line " + std::to_string(c.line) +
                             ": line longer than 1024 characters (a record has at most 521)");
    ExpectUntouched(img);
}

// 2 << 20 is 2,097,152 zeros after the colon, far past the line limit.
const std::string kMegaRecord = ":" + std::string(2 << 20, '0');

INSTANTIATE_TEST_SUITE_P(
    Table, HexFileLongLine,
    ::testing::Values(
        LongLineCase{"recordWithoutLineEnd",
                     Data(0, {1}) + "\n" + Data(1, {2}) + "\n" + kMegaRecord, 3},
        LongLineCase{"recordWithLineEnd",
                     Data(0, {1}) + "\r\n" + kMegaRecord + "\r\n" + Data(1, {2}) + "\r\n", 2},
        LongLineCase{"foreignLineSkipped",
                     ";" + kMegaRecord + "\n" + Data(0, {1}) + "\n" + Data(1, {2}) + "\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// --- files written by a real tool ---

#ifdef TQ6_OBJCOPY
namespace {
// size random bytes, placed at offset by the tool's --change-addresses.
struct ObjcopyCase {
    const char* name;
    std::size_t size;
    std::uint32_t offset;
};

void PrintTo(const ObjcopyCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows are binaries of different sizes and offsets.
class Objcopy : public ::testing::TestWithParam<ObjcopyCase> {};

TEST_P(Objcopy, GivesBackTheBinary) {
    const ObjcopyCase& c = GetParam();
    TempDir dir;
    std::vector<std::uint8_t> bin(c.size);
    // Seeded from size and offset, so each case's bytes are the same from run to run.
    std::mt19937 rng(static_cast<unsigned>(c.size * 31 + c.offset));
    for (auto& b : bin)
        b = static_cast<std::uint8_t>(rng());
    {
        std::ofstream out(dir / "fw.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    }
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%X", c.offset);
    const std::string cmd = std::string(TQ6_OBJCOPY) +
                            " -I binary -O ihex --change-addresses=" + offset + " '" +
                            (dir / "fw.bin").string() + "' '" + (dir / "TQ-6.hex").string() + "'";
    // std::system runs the command through the shell; a non-zero status fails the test and prints
    // the command.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    HexImage img;
    const HexLoadResult r = img.LoadFile((dir / "TQ-6.hex").string());
    ASSERT_TRUE(r.ok()) << r.message;
    const std::uint32_t end = c.offset + static_cast<std::uint32_t>(c.size);
    // end is exclusive, so a full 64 KiB image ends at 0x10000, which does not fit the 16-bit
    // extent and is expected as 0xFFFF.
    EXPECT_EQ(img.ImageExtent, static_cast<std::uint16_t>(end == 0x10000 ? 0xFFFF : end));
    // 300 bytes at 0 give extent 0x12C, and 0x12C / 256 + 1 = 2 pages.
    EXPECT_EQ(img.PageCount, img.ImageExtent / 256 + 1);
    for (std::uint32_t a = 0; a < kFlashSize; ++a) {
        const bool inside = a >= c.offset && a < end;
        ASSERT_EQ(img.FirmwareImage[a], inside ? bin[a - c.offset] : 0xFF) << "address " << a;
    }
}

// 4097 bytes at 0x1234 end at 0x2235, aligned to a page at neither end.
INSTANTIATE_TEST_SUITE_P(Table, Objcopy,
                         ::testing::Values(ObjcopyCase{"small", 300, 0},
                                           ObjcopyCase{"oddSizeAtOffset", 4097, 0x1234},
                                           ObjcopyCase{"halfFlash", 0x8000, 0},
                                           ObjcopyCase{"fullFlash", 0x10000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
#endif
