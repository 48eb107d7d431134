#pragma once

#include "MessageCodes.h"

#include <array>
#include <cstdint>

namespace tq6::sim {

constexpr std::size_t kSetupSize = 9;
constexpr std::size_t kNameSize = 10;

// Offsets into the radio setup record.
constexpr std::size_t kSetupType = 0;
constexpr std::size_t kSetupCiv = 2;

constexpr std::uint8_t kRadioTypeIcom = 2;
// An Icom CI-V address of FF asks the controller to find the radio's address by itself.
constexpr std::uint8_t kCivAutoDetect = 0xFF;

using SetupRecord = std::array<std::uint8_t, kSetupSize>;
using AntennaName = std::array<std::uint8_t, kNameSize>;

// Everything the controller keeps for one radio, as it sits in the controller's EEPROM.
struct RadioConfig {
    SetupRecord Setup{};
    std::array<AntennaName, kAntennaCount> Names{};
    // Default antenna of each band, 0 (none) or 1..8, in band order 160 m .. 6 m.
    std::array<std::uint8_t, kBandCount> Antennas{};
    // Relay pattern of each band, bit 0 = relay 1.
    std::array<std::uint16_t, kBandCount> Relays{};
    // Upper limit of each band in kHz.
    std::array<std::uint16_t, kBandCount> SegmentLimits{};

    bool operator==(const RadioConfig&) const = default;
};

// The factory state of one radio.
RadioConfig FactoryRadioConfig();

// Puts one section of a radio's configuration back to its factory state.
void RestoreSection(RadioConfig& radio, DefaultsSection section);

// The configuration of all four radios.
struct ControllerConfig {
    std::array<RadioConfig, kRadioCount> Radios;

    ControllerConfig();

    // The radio that answers at this address, or nullptr for any other address.
    RadioConfig* atAddress(std::uint8_t address);
    const RadioConfig* atAddress(std::uint8_t address) const;

    bool operator==(const ControllerConfig&) const = default;
};

} // namespace tq6::sim
