#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq6 {

using Bytes = std::vector<std::uint8_t>;

constexpr char kCR = '\r';

// One decoded reply from the controller.
struct TNetPacket {
    std::uint8_t Code = 0;
    std::uint8_t RouteByte = 0;  // kept, never interpreted
    std::uint8_t Address = 0;    // must match the chosen radio
    std::uint8_t HeaderByte = 0; // kept, never interpreted
    Bytes Payload;

    bool operator==(const TNetPacket&) const = default;
};

// "0".."9" and "A".."F"; everything else, lower-case digits included, counts as 0.
int HexDigitValue(char c);
std::uint8_t HexPairValue(char high, char low);
bool IsUpperHexDigit(char c);
// For text people and files write (HEX files, typed addresses): either case; -1 for anything
// that is not a hex digit.
int HexDigitAnyCase(char c);

// Host -> controller: "[R" addr "T" code "H" payload-hex "]" CR.
std::string FormatFrame(std::uint8_t address, std::uint8_t code, const Bytes& payload);

// Controller -> host: lead "T" code "R" route addr "H" header "M" payload-hex trailer CR.
// Used by the simulator and by tests that play the controller.
std::string FormatReply(std::uint8_t code, std::uint8_t address, const Bytes& payload,
                        std::uint8_t route = 0x00, std::uint8_t header = 0x00, char lead = '[',
                        std::string_view trailer = "]");

// Checks and decodes one received line (without its CR) into `packet`, which is cleared first
// and filled field by field. Returns false when the line is to be dropped: empty, shorter than
// 13 characters, a marker out of place, or an address other than `expectedAddress`.
bool DecodeReply(std::string_view line, std::uint8_t expectedAddress, TNetPacket& packet);

// Whether a line that DecodeReply takes is also whole: every character decoded as hex (code,
// route, address, header and both digits of every payload pair) is an upper-case hex digit,
// and no hex digit follows the payload (a pair whose first digit was garbled would otherwise
// cut the payload short unseen). The line carries no checksum, so whoever keeps a value
// believes only such lines; DecodeReply's lenient rule stays for what the pages show.
bool IsWholeReply(std::string_view line);

// A request as the controller sees it.
struct RequestFrame {
    std::uint8_t Address = 0;
    std::uint8_t Code = 0;
    Bytes Payload;
    bool operator==(const RequestFrame&) const = default;
};

// Strict decoder of host frames (without the CR) for the controller's side: every field must
// be upper-case hex and the payload an even number of digits closed by "]".
std::optional<RequestFrame> DecodeRequest(std::string_view line);

// Two upper-case hex digits per byte.
std::string ToHex(const Bytes& bytes);
// One byte as two upper-case hex digits ("0A"), a 16-bit value as four ("01A3").
std::string HexByte(std::uint8_t value);
std::string HexWord(std::uint16_t value);

// `lead` followed by the bytes of `rest` (a name, a table). Sized up front: growing a one-byte
// vector with insert() draws false out-of-bounds warnings from GCC 12 at -O2 and above.
template <typename Range> Bytes Prefixed(std::uint8_t lead, const Range& rest) {
    Bytes out(1 + static_cast<std::size_t>(std::size(rest)));
    out[0] = lead;
    std::size_t i = 1;
    for (const auto byte : rest)
        out[i++] = static_cast<std::uint8_t>(byte);
    return out;
}

} // namespace tq6
