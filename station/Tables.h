#pragma once

#include <array>
#include <string_view>

namespace tq6 {

// Band 1 to 12, always in this order; index = band number - 1. The metres name the band on
// the pages' labels and in control names (ed160, se160); BandNames in log lines and prompts.
inline constexpr std::array<std::string_view, 12> BandMetres{"160", "80", "75", "60", "40", "30",
                                                             "20",  "17", "15", "12", "10", "6"};
inline constexpr std::array<std::string_view, 12> BandNames{
    "160M", "80M", "75M", "60M", "40M", "30M", "20M", "17M", "15M", "12M", "10M", "6M"};

// Index = radio type number on the wire.
inline constexpr std::array<std::string_view, 13> RadioTypeNames{
    "Undefined", "Band Data", "Icom",   "Kenwood (IF)", "Kenwood (FA)", "Yaesu (IF)", "Yaesu (FA)",
    "FT840",     "FT-847",    "FT-920", "FT-1000MP",    "TenTec Orion", "Flex on USB"};

// Index = baud rate position on the wire.
inline constexpr std::array<int, 7> BaudRates{1200, 2400, 4800, 9600, 19200, 38400, 57600};

// Index = aux RS-232 mode on the wire.
inline constexpr std::array<std::string_view, 5> AuxModeNames{
    "Disable", "Kenwood (FA)", "Kenwood (IF)", "Yaesu (FA)", "Yaesu (IF)"};

} // namespace tq6
