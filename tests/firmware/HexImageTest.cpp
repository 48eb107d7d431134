#include "HexImage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace tq6;
namespace fs = std::filesystem;

namespace {

// One record with a correct checksum.
std::string Rec(std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()),
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : bytes)
        sum += b;
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string text = ":";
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

const std::string kEof = ":00000001FF";

std::vector<std::uint8_t> Fill(std::size_t n, std::uint8_t base) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(base + i);
    return v;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tq6hexXXXXXX").string();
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

void WriteFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
}

} // namespace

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
    const char* name;
    std::vector<std::string> lines;
    std::uint16_t extent;
    std::uint16_t pages;
    std::map<std::uint32_t, std::uint8_t> bytes; // addresses checked besides "the rest is FF"
};

void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << c.name;
}

class HexValid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(HexValid, Loads) {
    const ValidCase& c = GetParam();
    HexImage img;
    const HexLoadResult r = img.LoadLines(c.lines, "t.hex");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(img.ImageExtent, c.extent);
    EXPECT_EQ(img.PageCount, c.pages);
    for (std::uint32_t a = 0; a < kFlashSize; ++a) {
        const auto it = c.bytes.find(a);
        const std::uint8_t want = it == c.bytes.end() ? 0xFF : it->second;
        ASSERT_EQ(img.FirmwareImage[a], want) << "address " << a;
    }
}

std::map<std::uint32_t, std::uint8_t> Range(std::uint32_t start,
                                            const std::vector<std::uint8_t>& data) {
    std::map<std::uint32_t, std::uint8_t> m;
    for (std::size_t i = 0; i < data.size(); ++i)
        m[start + static_cast<std::uint32_t>(i)] = data[i];
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexValid,
    ::testing::Values(
        ValidCase{"oneByteAtZero", {Data(0, {0x12}), kEof}, 1, 1, {{0, 0x12}}},
        ValidCase{"oneByteAt0FFF", {Data(0x0FFF, {0x34}), kEof}, 0x1000, 17, {{0x0FFF, 0x34}}},
        ValidCase{"oneByteAt1000", {Data(0x1000, {0x56}), kEof}, 0x1001, 17, {{0x1000, 0x56}}},
        ValidCase{"onlyEof", {kEof}, 0, 1, {}}, ValidCase{"emptyFile", {}, 0, 1, {}},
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
        ValidCase{"countZeroSkipped", {":0000000000", Rec(0x4000, 0x00, {}), kEof}, 0, 1, {}},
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
            "extentAt0100", {Data(0x00F0, Fill(16, 0)), kEof}, 0x100, 2, Range(0xF0, Fill(16, 0))}),
    [](const auto& info) { return std::string(info.param.name); });

// --- refused files ---

struct RefusedCase {
    const char* name;
    std::vector<std::string> lines;
    std::size_t line;
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class HexRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(HexRefused, RefusesAndKeepsThePreviousImage) {
    const RefusedCase& c = GetParam();
    HexImage img;
    ASSERT_TRUE(img.LoadLines({Data(0x0100, {0xAA, 0xBB}), kEof}).ok());
    const FlashImage before = img.FirmwareImage;

    const HexLoadResult r = img.LoadLines(c.lines, "TQ-6.hex");
    EXPECT_EQ(r.status, HexLoadResult::Refused);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(img.ImageExtent, 0x102);
    EXPECT_EQ(img.PageCount, 2);
    EXPECT_TRUE(img.FirmwareImage == before);
}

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
                    "TQ-6.hex line 3: bad checksum (record has EE, computed ED)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexImage, ZerosBeforeTheFirstLoad) {
    HexImage img;
    EXPECT_EQ(img.ImageExtent, 0);
    EXPECT_EQ(img.PageCount, 0);
    EXPECT_EQ(img.FirmwareImage[0], 0);
    EXPECT_EQ(img.FirmwareImage[0xFFFF], 0);
}

TEST(HexImage, EveryLoadStartsFromErasedFlash) {
    HexImage img;
    ASSERT_TRUE(img.LoadLines({Data(0x2000, {1}), kEof}).ok());
    ASSERT_TRUE(img.LoadLines({Data(0x0000, {2}), kEof}).ok());
    EXPECT_EQ(img.FirmwareImage[0x2000], 0xFF);
    EXPECT_EQ(img.FirmwareImage[0], 2);
    EXPECT_EQ(img.ImageExtent, 1);
}

TEST(HexImage, PumpsOnceBeforeAndOncePerLine) {
    HexImage img;
    int pumps = 0;
    ASSERT_TRUE(img.LoadLines({Data(0, {1}), "", kEof}, "", [&] { ++pumps; }).ok());
    EXPECT_EQ(pumps, 4);
}

TEST(HexImage, MessageWithoutNameStartsWithLine) {
    HexImage img;
    EXPECT_EQ(img.LoadLines({":0100000012EE"}).message,
              "Line 1: bad checksum (record has EE, computed ED)");
}

// --- files on disk ---

TEST(HexFile, MissingFileIsReportedAndChangesNothing) {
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

TEST(HexFile, DirectoryIsUnreadable) {
    TempDir dir;
    HexImage img;
    const HexLoadResult r = img.LoadFile(dir.path().string());
    EXPECT_EQ(r.status, HexLoadResult::Unreadable);
    EXPECT_EQ(r.message.rfind("Cannot read file: " + dir.path().string(), 0), 0u) << r.message;
    EXPECT_EQ(img.PageCount, 0);
}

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

TEST(HexFile, CrLfAndLfLineEndsAndLastLineWithoutEnd) {
    TempDir dir;
    const auto p = dir / "TQ-6.hex";
    WriteFile(p, Data(0, {1}) + "\r\n" + Data(1, {2}) + "\n" + kEof);
    HexImage img;
    ASSERT_TRUE(img.LoadFile(p.string()).ok());
    EXPECT_EQ(img.ImageExtent, 2);
    EXPECT_EQ(img.HexLines, (std::vector<std::string>{Data(0, {1}), Data(1, {2}), kEof}));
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

// --- files written by a real tool ---

#ifdef TQ6_OBJCOPY
namespace {
struct ObjcopyCase {
    const char* name;
    std::size_t size;
    std::uint32_t offset;
};

void PrintTo(const ObjcopyCase& c, std::ostream* os) {
    *os << c.name;
}

class Objcopy : public ::testing::TestWithParam<ObjcopyCase> {};

TEST_P(Objcopy, GivesBackTheBinary) {
    const ObjcopyCase& c = GetParam();
    TempDir dir;
    std::vector<std::uint8_t> bin(c.size);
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
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    HexImage img;
    const HexLoadResult r = img.LoadFile((dir / "TQ-6.hex").string());
    ASSERT_TRUE(r.ok()) << r.message;
    const std::uint32_t end = c.offset + static_cast<std::uint32_t>(c.size);
    EXPECT_EQ(img.ImageExtent, static_cast<std::uint16_t>(end == 0x10000 ? 0xFFFF : end));
    EXPECT_EQ(img.PageCount, img.ImageExtent / 256 + 1);
    for (std::uint32_t a = 0; a < kFlashSize; ++a) {
        const bool inside = a >= c.offset && a < end;
        ASSERT_EQ(img.FirmwareImage[a], inside ? bin[a - c.offset] : 0xFF) << "address " << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Objcopy,
                         ::testing::Values(ObjcopyCase{"small", 300, 0},
                                           ObjcopyCase{"oddSizeAtOffset", 4097, 0x1234},
                                           ObjcopyCase{"halfFlash", 0x8000, 0},
                                           ObjcopyCase{"fullFlash", 0x10000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
#endif
