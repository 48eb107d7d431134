#include "ControllerConfig.h"

namespace tq6::sim {

namespace {

// Undefined radio at 1200 baud, no options, aux port off, switch address 1.
constexpr SetupRecord kFactorySetup = {0, 0, 0, 0, 0, 0, 0, 0, 1};

// One antenna per band, neighbouring bands sharing the broadband ones.
constexpr std::array<std::uint8_t, kBandCount> kFactoryAntennas = {1, 2, 2, 3, 3, 4,
                                                                   5, 5, 6, 6, 7, 8};

// Upper band edges in kHz, 160 m to 6 m. 80 m and 75 m share one allocation: the CW/data part
// ends where the phone part (75 m) begins.
constexpr std::array<std::uint16_t, kBandCount> kFactoryLimits = {
    2000, 3600, 4000, 5450, 7300, 10150, 14350, 18168, 21450, 24990, 29700, 54000};

AntennaName factoryName(int antenna) {
    AntennaName name;
    name.fill(' ');
    const char text[] = {'A', 'n', 't', 'e', 'n', 'n', 'a', ' ', static_cast<char>('0' + antenna)};
    for (std::size_t i = 0; i < sizeof text; ++i)
        name[i] = static_cast<std::uint8_t>(text[i]);
    return name;
}

} // namespace

void RestoreSection(RadioConfig& radio, DefaultsSection section) {
    switch (section) {
    case DefaultsSection::RadioSetup:
        radio.Setup = kFactorySetup;
        break;
    case DefaultsSection::AntennaTable:
        radio.Antennas = kFactoryAntennas;
        break;
    case DefaultsSection::AntennaNames:
        for (int i = 0; i < kAntennaCount; ++i)
            radio.Names[static_cast<std::size_t>(i)] = factoryName(i + 1);
        break;
    case DefaultsSection::Relays:
        // A plain band decoder: relay n closes on band n, relays 13 to 16 stay free.
        for (int b = 0; b < kBandCount; ++b)
            radio.Relays[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(1u << b);
        break;
    case DefaultsSection::Segments:
        radio.SegmentLimits = kFactoryLimits;
        break;
    }
}

RadioConfig FactoryRadioConfig() {
    RadioConfig radio;
    for (auto s :
         {DefaultsSection::RadioSetup, DefaultsSection::AntennaTable, DefaultsSection::AntennaNames,
          DefaultsSection::Relays, DefaultsSection::Segments})
        RestoreSection(radio, s);
    return radio;
}

ControllerConfig::ControllerConfig() {
    Radios.fill(FactoryRadioConfig());
}

RadioConfig* ControllerConfig::atAddress(std::uint8_t address) {
    if (address < kFirstRadioAddress || address >= kFirstRadioAddress + kRadioCount)
        return nullptr;
    return &Radios[static_cast<std::size_t>(address - kFirstRadioAddress)];
}

const RadioConfig* ControllerConfig::atAddress(std::uint8_t address) const {
    return const_cast<ControllerConfig*>(this)->atAddress(address);
}

} // namespace tq6::sim
