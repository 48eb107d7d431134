#include "HexImage.h"

#include "Frame.h"
#include "SafeOpen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tq6 {

namespace {

constexpr std::uint8_t kTypeData = 0x00;
constexpr std::uint8_t kTypeExtendedSegment = 0x02;
constexpr std::uint8_t kTypeExtendedLinear = 0x04;

std::string Describe(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    return "0x" + HexByte(u);
}

struct Fault {
    std::string text; // empty: the record is fine
};

// What the loader takes from one checked record.
struct Record {
    std::uint8_t count = 0;
    std::uint16_t address = 0;
    std::uint8_t type = 0;
    std::string_view data; // 2 * count hex digits
};

// Checks every field of a record (without its leading ':') before anything of it is used.
Fault CheckRecord(std::string_view body, Record& rec) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (HexDigitAnyCase(body[i]) < 0)
            return {"non-hex character " + Describe(body[i]) + " in column " +
                    std::to_string(i + 2)};
    }
    if (body.size() < 10) {
        if (body.size() >= 2)
            return {"record shorter than its byte count of " +
                    std::to_string(HexToWord(body.substr(0, 2)))};
        return {"record too short"};
    }
    rec.count = static_cast<std::uint8_t>(HexToWord(body.substr(0, 2)));
    const std::size_t wanted = 10 + 2 * std::size_t{rec.count};
    if (body.size() < wanted)
        return {"record shorter than its byte count of " + std::to_string(rec.count)};
    if (body.size() > wanted)
        return {"extra characters after the checksum"};

    unsigned sum = 0;
    for (std::size_t i = 0; i + 2 < wanted; i += 2)
        sum += HexToWord(body.substr(i, 2));
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    const unsigned found = HexToWord(body.substr(wanted - 2, 2));
    if (found != expected)
        return {"bad checksum (record has " + HexByte(static_cast<std::uint8_t>(found)) +
                ", computed " + HexByte(static_cast<std::uint8_t>(expected)) + ")"};

    rec.address = HexToWord(body.substr(2, 4));
    rec.type = static_cast<std::uint8_t>(HexToWord(body.substr(6, 2)));
    rec.data = body.substr(8, 2 * std::size_t{rec.count});

    if (rec.type == kTypeData && std::size_t{rec.address} + rec.count > kFlashSize)
        return {"data runs past address FFFF"};
    if (rec.type == kTypeExtendedSegment || rec.type == kTypeExtendedLinear) {
        // Only a zero base keeps the data inside the 64 KiB the image covers.
        if (rec.data.find_first_not_of('0') != std::string_view::npos)
            return {std::string(rec.type == kTypeExtendedSegment ? "extended segment"
                                                                 : "extended linear") +
                    " address " + std::string(rec.data) + " is outside the 64 KiB flash"};
    }
    return {};
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Empty for a regular file, otherwise what the file is instead.
std::string NotRegular(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "a named pipe, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    if (S_ISCHR(mode))
        return "a character device, not a regular file";
    if (S_ISBLK(mode))
        return "a block device, not a regular file";
    return "not a regular file";
}

// Sizes for the operator, in MiB rounded up to a tenth, so that a file just over the limit
// never reads as the limit itself.
std::string Megabytes(std::uintmax_t bytes) {
    constexpr std::uintmax_t kMiB = 1024 * 1024;
    const std::uintmax_t tenths = (bytes * 10 + kMiB - 1) / kMiB;
    char text[32];
    if (tenths % 10 != 0)
        std::snprintf(text, sizeof text, "%ju.%ju", tenths / 10, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%ju", tenths / 10);
    return text;
}

// Takes the lines of a file one at a time into an image built aside, which reaches the
// HexImage only when every record passed: a refused file leaves the previous image in place.
class LineLoader {
public:
    LineLoader(std::string name, const HexImage::Pump& pump) : name_(std::move(name)), pump_(pump) {
        image_->fill(0xFF);
        if (pump_)
            pump_();
    }

    // One line without its line end; `bytes` is what it took of the file, line end included.
    HexLoadResult Line(std::string_view raw, std::size_t bytes) {
        ++number_;
        if (unpumped_ >= HexImage::kPumpBytes) {
            unpumped_ = 0;
            if (pump_)
                pump_();
        }
        unpumped_ += bytes;
        if (raw.empty() || raw.front() != ':')
            return {};
        if (raw.size() > kMaxHexLineLength)
            return Refuse("line longer than " + std::to_string(kMaxHexLineLength) +
                          " characters (a record has at most " + std::to_string(kMaxRecordChars) +
                          ")");
        const std::string_view line = TrimRight(raw);
        Record rec;
        if (Fault f = CheckRecord(line.substr(1), rec); !f.text.empty())
            return Refuse(f.text);
        if (rec.count == 0 || rec.type != kTypeData)
            return {};
        ++dataRecords_;
        std::uint16_t a = rec.address;
        for (std::size_t k = 0; k < rec.count; ++k) {
            (*image_)[a] = static_cast<std::uint8_t>(HexToWord(rec.data.substr(2 * k, 2)));
            a = static_cast<std::uint16_t>(a + 1);
            if (a > tracker_)
                tracker_ = a;
        }
        return {};
    }

    // Hands the image over once every line passed. A file without a single data record is
    // refused: programming it would erase the whole flash and call that an update.
    HexLoadResult CommitTo(HexImage& target) const {
        if (dataRecords_ == 0)
            return {HexLoadResult::NoData, 0,
                    (name_.empty() ? std::string("The file") : name_) +
                        " holds no data records: there is no firmware in it to program"};
        target.FirmwareImage = *image_;
        target.ImageExtent = tracker_;
        target.PageCount = static_cast<std::uint16_t>(tracker_ / kPageSize + 1);
        return {};
    }

private:
    HexLoadResult Refuse(const std::string& text) const {
        return {HexLoadResult::Refused, number_,
                (name_.empty() ? std::string("Line ") : name_ + " line ") +
                    std::to_string(number_) + ": " + text};
    }

    const std::string name_;
    const HexImage::Pump& pump_;
    std::size_t number_ = 0;
    std::size_t unpumped_ = 0; // bytes taken since the last pump
    std::unique_ptr<FlashImage> image_ = std::make_unique<FlashImage>();
    std::uint16_t tracker_ = 0;
    std::size_t dataRecords_ = 0; // with at least one byte
};

} // namespace

std::uint16_t HexToWord(std::string_view text) {
    std::uint16_t value = 0;
    for (char c : text) {
        const int d = HexDigitAnyCase(c);
        value = static_cast<std::uint16_t>((value << 4) + (d < 0 ? 0 : d));
    }
    return value;
}

HexLoadResult HexImage::LoadLines(const std::vector<std::string>& lines, const std::string& name,
                                  const Pump& pump) {
    LineLoader loader(name, pump);
    for (const std::string& line : lines) {
        if (HexLoadResult r = loader.Line(line, line.size() + 1); !r.ok())
            return r;
    }
    return loader.CommitTo(*this);
}

HexLoadResult HexImage::LoadFile(const std::string& path, const Pump& pump) {
    auto unreadable = [&](const std::string& why) {
        return HexLoadResult{HexLoadResult::Unreadable, 0,
                             "Cannot read file: " + path + " (" + why + ")"};
    };
    auto tooLarge = [&](const std::string& what) {
        return HexLoadResult{HexLoadResult::Refused, 0,
                             "File too large: " + path + " " + what +
                                 "; a firmware file for the 64 KiB flash is at most " +
                                 Megabytes(kMaxHexFileSize) + " MB"};
    };
    // Through the tool's one opener: a FIFO or a device in the file's place is refused before
    // anything waits on it.
    const OpenedFile fd = OpenToRead(path.c_str());
    switch (fd.refusal()) {
    case OpenRefusal::None:
        break;
    case OpenRefusal::Missing:
        return {HexLoadResult::NotFound, 0, "File not found: " + path};
    case OpenRefusal::Failed:
        return unreadable(std::strerror(fd.error()));
    case OpenRefusal::Folder:
    case OpenRefusal::NotRegular:
        return unreadable(NotRegular(fd.mode()));
    }
    if (static_cast<std::uintmax_t>(fd.size()) > kMaxHexFileSize)
        return tooLarge("is " + Megabytes(static_cast<std::uintmax_t>(fd.size())) + " MB");

    LineLoader loader(BaseName(path), pump);
    // The current line, cut after kMaxHexLineLength + 1 characters: enough to refuse a record
    // that long, and any other line is skipped whole.
    std::string line;
    line.reserve(kMaxHexLineLength + 1);
    std::size_t lineBytes = 0; // of the current line as read, however long
    std::size_t total = 0;
    char buf[16384];
    for (;;) {
        // One byte past the limit is enough to tell that a file grew while being read.
        const std::size_t want = std::min(sizeof buf, kMaxHexFileSize + 1 - total);
        const ssize_t got = ::read(fd.fd(), buf, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unreadable(std::strerror(errno));
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
        if (total > kMaxHexFileSize)
            return tooLarge("grew while it was read");

        std::string_view chunk(buf, static_cast<std::size_t>(got));
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view part = chunk.substr(0, end);
            line.append(part.substr(0, kMaxHexLineLength + 1 - line.size()));
            lineBytes += part.size();
            if (end == std::string_view::npos)
                break;
            if (HexLoadResult r = loader.Line(line, lineBytes + 1); !r.ok())
                return r;
            line.clear();
            lineBytes = 0;
            chunk.remove_prefix(end + 1);
        }
    }
    if (lineBytes > 0) { // the last line has no line end
        if (HexLoadResult r = loader.Line(line, lineBytes); !r.ok())
            return r;
    }
    return loader.CommitTo(*this);
}

} // namespace tq6
