#pragma once

#include "Frame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq6 {

// The radio setup record of RadioSetupWrite and RadioSetupReply.
inline constexpr std::size_t kRadioSetupSize = 9;
inline constexpr int kRadioTypeCount = 13;
inline constexpr int kRadioTypeIcom = 2;
inline constexpr int kBaudRateCount = 7;
inline constexpr int kAuxModeCount = 5;
inline constexpr int kSwitchMin = 1;
inline constexpr int kSwitchMax = 7;
// A CI-V address of FF asks the controller to find the radio's address by itself.
inline constexpr std::uint8_t kCivAutoDetect = 0xFF;

// The page's controls as the record needs them. Positions are those of the drop-down lists,
// -1 when the operator typed text instead of choosing an entry.
struct RadioSetup {
    int type = 0;
    int baud = 0;
    std::uint8_t civ = 0;
    std::array<bool, 4> flags{}; // polling, timeout, auto band change, control center mode
    int aux = 0;
    int switchAddress = 1;

    bool operator==(const RadioSetup&) const = default;
};

// Nine bytes; each position is cut to one byte, so "nothing chosen" goes out as 0xFF.
Bytes EncodeRadioSetup(const RadioSetup& setup);

// What a received record changes: a field left empty was out of range and keeps its control.
struct RadioSetupUpdate {
    std::optional<int> type;
    std::optional<int> baud;
    std::uint8_t civ = 0;
    std::array<bool, 4> flags{};
    std::optional<int> aux;
    std::optional<int> switchAddress;

    bool operator==(const RadioSetupUpdate&) const = default;
};

// Nothing for a record shorter than nine bytes; bytes after the ninth are not read.
std::optional<RadioSetupUpdate> DecodeRadioSetup(const Bytes& payload);

// Exactly two hexadecimal digits, high digit first, either case; no blanks, signs or prefix.
std::optional<std::uint8_t> ParseCivAddress(std::string_view text);

// Two upper-case hexadecimal digits.
std::string CivText(std::uint8_t address);

} // namespace tq6
