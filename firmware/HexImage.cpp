#include "HexImage.h"

#include "Frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tq6 {

namespace {

constexpr std::uint8_t kTypeData = 0x00;
constexpr std::uint8_t kTypeExtendedSegment = 0x02;
constexpr std::uint8_t kTypeExtendedLinear = 0x04;

std::string Hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::string Describe(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    return "0x" + Hex(u, 2);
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
        return {"bad checksum (record has " + Hex(found, 2) + ", computed " + Hex(expected, 2) +
                ")"};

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
    // Built aside and swapped in only when every record passed, so a refused file leaves the
    // previous image in place.
    auto image = std::make_unique<FlashImage>();
    image->fill(0xFF);
    std::uint16_t tracker = 0;

    if (pump)
        pump();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (pump)
            pump();
        const std::string_view line = TrimRight(lines[index]);
        if (line.empty() || line.front() != ':')
            continue;
        Record rec;
        if (Fault f = CheckRecord(line.substr(1), rec); !f.text.empty()) {
            HexLoadResult r;
            r.status = HexLoadResult::Refused;
            r.line = index + 1;
            r.message = (name.empty() ? std::string("Line ") : name + " line ") +
                        std::to_string(index + 1) + ": " + f.text;
            return r;
        }
        if (rec.count == 0 || rec.type != kTypeData)
            continue;
        std::uint16_t a = rec.address;
        for (std::size_t k = 0; k < rec.count; ++k) {
            (*image)[a] = static_cast<std::uint8_t>(HexToWord(rec.data.substr(2 * k, 2)));
            a = static_cast<std::uint16_t>(a + 1);
            if (a > tracker)
                tracker = a;
        }
    }

    FirmwareImage = *image;
    ImageExtent = tracker;
    PageCount = static_cast<std::uint16_t>(ImageExtent / kPageSize + 1);
    return {};
}

HexLoadResult HexImage::LoadFile(const std::string& path, const Pump& pump) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return {HexLoadResult::NotFound, 0, "File not found: " + path};

    auto unreadable = [&](int err) {
        std::string text = "Cannot read file: " + path;
        if (err != 0)
            text += std::string(" (") + std::strerror(err) + ")";
        return HexLoadResult{HexLoadResult::Unreadable, 0, text};
    };
    if (std::filesystem::is_directory(path, ec))
        return unreadable(EISDIR);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file)
        return unreadable(errno);
    std::string content;
    char buf[8192];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, file.get())) > 0)
        content.append(buf, got);
    if (std::ferror(file.get()))
        return unreadable(errno);

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    HexLines = lines;
    return LoadLines(lines, BaseName(path), pump);
}

} // namespace tq6
