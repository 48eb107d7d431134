#pragma once

#include "Frame.h"

#include <cstdint>
#include <optional>

namespace tq6 {

// One band's relay pattern as the controller sends it: bit n - 1 is relay n.
struct RelayAnswer {
    int band = 0;
    std::uint16_t pattern = 0;
    bool operator==(const RelayAnswer&) const = default;
};

// Payload of RelayTableReply / RelayTableWritten: band, then the pattern big-endian; bytes
// after the third are ignored. Nothing when the payload is short or the band is not 1 to 12.
std::optional<RelayAnswer> DecodeRelayAnswer(const Bytes& payload);

// Payload of RelayTableWrite.
Bytes EncodeRelayWrite(int band, std::uint16_t pattern);

// Payload of RelayTableRequest.
Bytes EncodeRelayRequest(int band);

constexpr std::uint16_t RelayBit(int relay) {
    return static_cast<std::uint16_t>(1u << (relay - 1));
}

} // namespace tq6
