#pragma once

#include <cstdint>

namespace tq6 {

// One byte on the wire; everything the tool sends is below 0x80 and only replies of 0x87 and
// above are acted on.
enum class Msg : std::uint8_t {
    // to the controller
    StatusPoll = 0x03,
    RadioSetupRequest = 0x07,
    RestoreDefaults = 0x08,
    AntennaTableWrite = 0x09,
    AntennaTableRequest = 0x0A,
    RelayTableWrite = 0x0E,
    RelayTableRequest = 0x0F,
    RadioSetupWrite = 0x21,
    SegmentLimitRequest = 0x22,
    SegmentLimitWrite = 0x23,
    AntennaNameRequest = 0x4D,
    AntennaNameWrite = 0x4E,

    // from the controller
    StatusReply = 0x87,
    DefaultsRestored = 0xA1,
    AntennaTableReply = 0xA2,
    AntennaTableWritten = 0xA3,
    RelayTableReply = 0xA6,
    RelayTableWritten = 0xA7,
    RadioSetupWritten = 0xA9,
    SegmentLimitReply = 0xAA,
    SegmentLimitWritten = 0xAB,
    CivSearchStarted = 0xC8,
    CivAddressFound = 0xC9,
    FirmwareVersionReport = 0xCB,
    RadioSetupReply = 0xD0,
    AntennaNameReply = 0xD1,
    AntennaNameWritten = 0xD2,
};

constexpr std::uint8_t code(Msg m) {
    return static_cast<std::uint8_t>(m);
}

// Section byte of RestoreDefaults / DefaultsRestored.
enum class DefaultsSection : std::uint8_t {
    RadioSetup = 1,
    AntennaTable = 2,
    AntennaNames = 3,
    Relays = 4,
    Segments = 5,
};

// Radio 1 to Radio 4 answer at these addresses.
constexpr std::uint8_t kFirstRadioAddress = 0x19;
constexpr int kRadioCount = 4;
constexpr int kBandCount = 12;
constexpr int kAntennaCount = 8;
constexpr int kRelayCount = 16;

} // namespace tq6
