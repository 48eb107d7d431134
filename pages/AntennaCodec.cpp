/*
 * Converts the antenna table and the antenna names between the page's values and the controller's
 * byte payloads, and fits a name to the fixed byte width the controller stores.
 */
#include "AntennaCodec.h"

#include "MessageCodes.h"

#include <algorithm>

namespace tq6 {

Bytes EncodeAntennaTable(const AntennaChoiceRow& chosen) {
    Bytes out;
    out.reserve(chosen.size());
    for (int position : chosen)
        out.push_back(static_cast<std::uint8_t>(position & 0xFF));
    return out;
}

std::optional<AntennaTableRow> DecodeAntennaTable(const Bytes& payload) {
    AntennaTableRow row;
    if (payload.size() < row.size() + 1)
        return std::nullopt;
    // Byte 0 of the payload is skipped; a band whose byte exceeds kAntennaCount is not written.
    for (std::size_t band = 0; band < row.size(); ++band) {
        const int antenna = payload[band + 1];
        if (antenna <= kAntennaCount)
            row[band] = antenna;
    }
    return row;
}

std::string CutToUtf8Bytes(std::string_view utf8, std::size_t maxBytes) {
    // Example: "né" is 6E C3 A9; cut to 2 bytes, byte 2 is a continuation byte, so only "n" is
    // kept.
    std::size_t keep = std::min(utf8.size(), maxBytes);
    // Back off while the cut would fall on a continuation byte (10xxxxxx) of a character.
    while (keep > 0 && keep < utf8.size() &&
           (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80)
        --keep;
    return std::string(utf8.substr(0, keep));
}

std::string FitAntennaName(std::string_view utf8) {
    std::string name = CutToUtf8Bytes(utf8, kAntennaNameBytes);
    // Short names are padded with spaces to exactly kAntennaNameBytes.
    name.resize(kAntennaNameBytes, ' ');
    return name;
}

Bytes EncodeAntennaNameWrite(int antenna, std::string_view utf8) {
    return Prefixed(static_cast<std::uint8_t>(antenna), FitAntennaName(utf8));
}

std::optional<ReceivedAntennaName> DecodeAntennaName(const Bytes& payload) {
    if (payload.size() < 2)
        return std::nullopt;
    const int antenna = payload[0];
    if (antenna < 1 || antenna > kAntennaCount)
        return std::nullopt;
    return ReceivedAntennaName{antenna, std::string(payload.begin() + 1, payload.end())};
}

} // namespace tq6
