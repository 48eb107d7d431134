#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tq6 {

// The controller's flash: 64 KiB, handled in pages of 256 bytes (128 words).
constexpr std::size_t kFlashSize = 0x10000;
constexpr std::size_t kPageSize = 256;

using FlashImage = std::array<std::uint8_t, kFlashSize>;

// Largest firmware file read. A full 64 KiB image is about 180 KiB of HEX in 16-byte records
// and under 1 MiB even in one-byte records with CRLF; 4 MiB leaves room for blank lines and
// comments, and a larger file cannot be firmware for this flash, only a reason to fill memory.
constexpr std::size_t kMaxHexFileSize = 4 * 1024 * 1024;
// Longest record line read: a record is ':' and two digits each for count, address (2),
// type, checksum and up to 255 data bytes, 521 characters; the rest leaves room for trailing
// blanks. A longer record line is refused; lines not starting with ':' are skipped whatever
// their length, and never kept whole.
constexpr std::size_t kMaxRecordChars = 1 + 2 * (5 + 255);
constexpr std::size_t kMaxHexLineLength = 1024;

// Converter used for every hex field of a record: shifts left by 4 per character, kept to 16
// bits. "0".."9", "A".."F" and, because some tools write them, "a".."f" are digits; any other
// character counts as 0 (records are checked for such characters before they are converted).
std::uint16_t HexToWord(std::string_view text);

struct HexLoadResult {
    enum Status {
        Loaded,     // the image was replaced
        NotFound,   // no such file
        Unreadable, // the file exists but could not be read
        Refused,    // too large a file, or a record is damaged or cannot be placed in 64 KiB
        NoData,     // every record passed, but none of them holds a byte of firmware
    };
    Status status = Loaded;
    std::size_t line = 0; // 1-based file line of a refused record, 0 otherwise
    std::string message;  // for the operator; empty when loaded

    bool ok() const { return status == Loaded; }
};

// The firmware file turned into a memory image of the flash.
//
// Records follow Intel HEX with 16-bit addresses. Every record starting with ":" has its
// fields, length and checksum checked; the whole file is refused at the first damaged record,
// so a corrupted file never reaches the controller. Extended address records (02, 04) are
// accepted only with a zero value, since the image cannot hold data beyond 64 KiB; start
// address (03, 05) and end-of-file (01) records are ignored, and data after an end-of-file
// record is still loaded. Lines not starting with ":" (and empty ones) are skipped. A file
// without at least one data record that holds a byte is refused: it is no firmware, and
// programming its empty image would only erase the flash.
//
// LoadFile reads only regular files (a FIFO or a device could block or never end) of at most
// kMaxHexFileSize bytes, line by line: memory stays at the image plus one line.
//
// A load that fails leaves FirmwareImage, ImageExtent and PageCount as they were.
class HexImage {
public:
    // Called once before the first line, then before a line whenever kPumpBytes of the file
    // have been taken since the last call, so that a GUI can process its pending events while
    // a long file is read. Not before every line: an event pass costs more than parsing a
    // record, and a file of blank lines would pass millions of times.
    using Pump = std::function<void()>;
    static constexpr std::size_t kPumpBytes = 4096;

    HexLoadResult LoadFile(const std::string& path, const Pump& pump = {});
    // `name` only labels messages about refused records.
    HexLoadResult LoadLines(const std::vector<std::string>& lines, const std::string& name = {},
                            const Pump& pump = {});

    // Zeros before the first load; 0xFF wherever the last loaded file held no data.
    FlashImage FirmwareImage{};
    // One more than the highest address written, in 16 bits: a byte at 0xFFFF does not raise
    // it, because the address after it wraps to 0. 0 when the file held no data.
    std::uint16_t ImageExtent = 0;
    // ImageExtent div 256 + 1: the page total shown to the operator. One more than the pages
    // written when ImageExtent is a multiple of 256.
    std::uint16_t PageCount = 0;
};

} // namespace tq6
