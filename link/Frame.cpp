/*
 * Encodes and decodes the text framing between host and controller. Bytes become two upper-case
 * hex digits; FormatFrame builds host frames and DecodeRequest checks them strictly. FormatReply
 * builds controller replies and DecodeReply reads them leniently, while IsWholeReply is the
 * stricter test a caller applies to the same line. The encoders write hex through appendHexByte,
 * and the decoders read it through HexPairValue.
 */
#include "Frame.h"

namespace tq6 {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, std::uint8_t b) {
    // The high nibble indexes the digit table first, then the low one: 0xA3 gives "A" then "3".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
}
} // namespace

bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any other character, lower-case digits included, counts as 0 instead of failing; callers
    // that need to know check IsUpperHexDigit first.
    return 0;
}

int HexDigitAnyCase(char c) {
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Upper case falls through to HexDigitValue, so 'f' and 'F' both give 15 and 'g' gives -1.
    return IsUpperHexDigit(c) ? HexDigitValue(c) : -1;
}

std::uint8_t HexPairValue(char high, char low) {
    return static_cast<std::uint8_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
}

std::string HexByte(std::uint8_t value) {
    std::string out;
    appendHexByte(out, value);
    return out;
}

std::string HexWord(std::uint16_t value) {
    std::string out;
    appendHexByte(out, static_cast<std::uint8_t>(value >> 8));
    appendHexByte(out, static_cast<std::uint8_t>(value & 0xFF));
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes)
        appendHexByte(out, b);
    return out;
}

std::string FormatFrame(std::uint8_t address, std::uint8_t code, const Bytes& payload) {
    std::string frame;
    // Ten fixed characters: "[R", two address digits, "T", two code digits, "H", "]" and CR;
    // FormatFrame(0x19, 0x03, {}) gives "[R19T03H]" and CR.
    frame.reserve(10 + 2 * payload.size());
    frame += "[R";
    appendHexByte(frame, address);
    frame += 'T';
    appendHexByte(frame, code);
    frame += 'H';
    frame += ToHex(payload);
    frame += ']';
    frame += kCR;
    return frame;
}

std::string FormatReply(std::uint8_t code, std::uint8_t address, const Bytes& payload,
                        std::uint8_t route, std::uint8_t header, char lead,
                        std::string_view trailer) {
    std::string line;
    line.reserve(16 + 2 * payload.size() + trailer.size());
    line += lead;
    line += 'T';
    appendHexByte(line, code);
    line += 'R';
    appendHexByte(line, route);
    // The route precedes the address, matching the positions DecodeReply reads: 5-6 for the route,
    // 7-8 for the address.
    appendHexByte(line, address);
    line += 'H';
    appendHexByte(line, header);
    line += 'M';
    line += ToHex(payload);
    line += trailer;
    line += kCR;
    return line;
}

bool DecodeReply(std::string_view line, std::uint8_t expectedAddress, TNetPacket& packet) {
    if (line.empty())
        return false;
    // An empty line returns before this clear and leaves `packet` as it was; any other rejected
    // line leaves it cleared or filled up to the failing marker.
    packet = TNetPacket{};
    if (line.size() < 13)
        return false;
    // Positions below count from 0; the wire layout counts from 1.
    if (line[1] != 'T')
        return false;
    // Position 0, the lead, is never checked. The hex pairs are not validated here, so a garbled
    // digit decodes as 0.
    packet.Code = HexPairValue(line[2], line[3]);
    if (line[4] != 'R')
        return false;
    packet.RouteByte = HexPairValue(line[5], line[6]);
    packet.Address = HexPairValue(line[7], line[8]);
    if (packet.Address != expectedAddress || line[9] != 'H')
        return false;
    packet.HeaderByte = HexPairValue(line[10], line[11]);
    if (line[12] != 'M')
        return false;
    // The payload ends at the first pair whose first character is not a digit, or when fewer
    // than two characters remain; the second character of a pair is not checked.
    for (std::size_t p = 13; p + 1 < line.size() && IsUpperHexDigit(line[p]); p += 2)
        packet.Payload.push_back(HexPairValue(line[p], line[p + 1]));
    // Whatever follows the payload, such as the "]" trailer, is ignored.
    return true;
}

bool IsWholeReply(std::string_view line) {
    if (line.size() < 13)
        return false;
    // The positions of the code, route, address and header digits; the markers at 1, 4, 9 and 12
    // are left to DecodeReply.
    for (const std::size_t at : {2, 3, 5, 6, 7, 8, 10, 11})
        if (!IsUpperHexDigit(line[at]))
            return false;
    std::size_t p = 13;
    while (p < line.size() && IsUpperHexDigit(line[p]))
        ++p;
    // An odd run means a pair lost a digit: "M0A1]" has three payload digits and fails.
    if ((p - 13) % 2 != 0)
        return false;
    // Only non-hex characters may follow the payload: "0A]1" fails on the 1.
    for (; p < line.size(); ++p)
        if (IsUpperHexDigit(line[p]))
            return false;
    return true;
}

std::optional<RequestFrame> DecodeRequest(std::string_view line) {
    auto hexPair = [&](std::size_t at, std::uint8_t& out) {
        if (at + 1 >= line.size() || !IsUpperHexDigit(line[at]) || !IsUpperHexDigit(line[at + 1]))
            return false;
        out = HexPairValue(line[at], line[at + 1]);
        return true;
    };
    RequestFrame req;
    // The shortest frame is "[RaaTccH]": nine characters with an empty payload.
    if (line.size() < 9 || line[0] != '[' || line[1] != 'R' || line[4] != 'T' || line[7] != 'H')
        return std::nullopt;
    if (!hexPair(2, req.Address) || !hexPair(5, req.Code))
        return std::nullopt;
    std::size_t p = 8;
    while (p < line.size() && line[p] != ']') {
        std::uint8_t b = 0;
        // Every payload byte needs two upper-case digits; an odd count fails here because the lone
        // digit's partner is "]" or missing.
        if (!hexPair(p, b))
            return std::nullopt;
        req.Payload.push_back(b);
        p += 2;
    }
    if (p + 1 != line.size()) // exactly one "]" closes the frame
        return std::nullopt;
    return req;
}

} // namespace tq6
