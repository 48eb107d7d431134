/*
 * Converts band limits between numbers and the band-limit payload (band byte, then kHz high byte
 * and low byte), and checks a limit an operator typed.
 */
#include "SegmentCodec.h"

#include "MessageCodes.h"

#include <limits>

namespace tq6 {

// A band outside 1..kBandCount or a payload shorter than three bytes is refused; bytes 0x1B, 0x58
// give 7000 kHz.
std::optional<SegmentAnswer> DecodeSegmentAnswer(const Bytes& payload) {
    if (payload.size() < 3 || payload[0] < 1 || payload[0] > kBandCount)
        return std::nullopt;
    return SegmentAnswer{payload[0], static_cast<std::uint16_t>(payload[1] << 8 | payload[2])};
}

// The band is not checked here; the limit is split high byte first.
Bytes EncodeSegmentWrite(int band, std::uint16_t limitKHz) {
    return {static_cast<std::uint8_t>(band), static_cast<std::uint8_t>(limitKHz >> 8),
            static_cast<std::uint8_t>(limitKHz & 0xFF)};
}

// "-0" is accepted as 0; "70000" is OutOfRange, while "3000000000" exceeds 32 bits and is
// NotAnInteger.
SegmentEntry ParseSegmentEntry(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return {SegmentEntry::NotAnInteger, 0};
    // Magnitude limit of a 32-bit signed number; one more for the negative side.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return {SegmentEntry::NotAnInteger, 0};
        value = value * 10 + (c - '0');
        if (value > limit)
            return {SegmentEntry::NotAnInteger, 0};
    }
    if (negative && value != 0)
        return {SegmentEntry::OutOfRange, 0};
    if (value > std::numeric_limits<std::uint16_t>::max())
        return {SegmentEntry::OutOfRange, 0};
    return {SegmentEntry::Ok, static_cast<std::uint16_t>(value)};
}

} // namespace tq6
