/*
 * Converts the nine-byte radio setup record to and from the page's controls, and reads and writes
 * the CI-V address as two hexadecimal digits.
 */
#include "RadioSetupCodec.h"

#include "Frame.h"

namespace tq6 {

namespace {
// Keeps only the low byte, so a position of -1 goes out as 0xFF.
std::uint8_t Byte(int position) {
    return static_cast<std::uint8_t>(position & 0xFF);
}

} // namespace

Bytes EncodeRadioSetup(const RadioSetup& s) {
    return {Byte(s.type),     Byte(s.baud),     s.civ,       Byte(s.flags[0]),     Byte(s.flags[1]),
            Byte(s.flags[2]), Byte(s.flags[3]), Byte(s.aux), Byte(s.switchAddress)};
}

std::optional<RadioSetupUpdate> DecodeRadioSetup(const Bytes& p) {
    // A short record gives nothing at all, so no control changes on half a record.
    if (p.size() < kRadioSetupSize)
        return std::nullopt;
    RadioSetupUpdate u;
    // An out-of-range byte leaves the field empty, so its control keeps what it showed.
    if (p[0] < kRadioTypeCount)
        u.type = p[0];
    if (p[1] < kBaudRateCount)
        u.baud = p[1];
    u.civ = p[2];
    for (std::size_t i = 0; i < u.flags.size(); ++i)
        u.flags[i] = p[3 + i] != 0;
    if (p[7] < kAuxModeCount)
        u.aux = p[7];
    // Only addresses 1 to 7 are taken.
    if (p[8] >= kSwitchMin && p[8] <= kSwitchMax)
        u.switchAddress = p[8];
    return u;
}

std::optional<std::uint8_t> ParseCivAddress(std::string_view text) {
    if (text.size() != 2)
        return std::nullopt;
    const int high = HexDigitAnyCase(text[0]);
    const int low = HexDigitAnyCase(text[1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    // For example, "a4" gives 10 * 16 + 4 = 164 (0xA4).
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::string CivText(std::uint8_t address) {
    return HexByte(address);
}

} // namespace tq6
