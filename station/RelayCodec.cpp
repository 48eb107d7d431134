/*
 * Packs and unpacks relay-table payloads: the band number, then the 16-bit pattern with its high
 * byte first.
 */
#include "RelayCodec.h"

#include "MessageCodes.h"

namespace tq6 {

std::optional<RelayAnswer> DecodeRelayAnswer(const Bytes& payload) {
    if (payload.size() < 3 || payload[0] < 1 || payload[0] > kBandCount)
        return std::nullopt;
    // For example, bytes 3, 0x01, 0x05 give band 3 and pattern 0x0105, which is relays 1, 3 and 9.
    return RelayAnswer{payload[0], static_cast<std::uint16_t>(payload[1] << 8 | payload[2])};
}

Bytes EncodeRelayWrite(int band, std::uint16_t pattern) {
    // The band is not checked here.
    return {static_cast<std::uint8_t>(band), static_cast<std::uint8_t>(pattern >> 8),
            static_cast<std::uint8_t>(pattern & 0xFF)};
}

Bytes EncodeRelayRequest(int band) {
    return {static_cast<std::uint8_t>(band)};
}

} // namespace tq6
