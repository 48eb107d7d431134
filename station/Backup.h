#pragma once

#include "MessageCodes.h"
#include "RadioSetupCodec.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tq6 {

// The parts of one radio's configuration that a backup holds.
enum class BackupSection { RadioSetup, AntennaNames, DefaultAntennas, Relays, BandLimits };
// How many there are; the section table (Sections.cpp) holds exactly one row for each.
inline constexpr std::size_t kSectionCount =
    static_cast<std::size_t>(BackupSection::BandLimits) + 1;

// "radio setup", "antenna names", "default antennas", "relay patterns", "band limits"; the
// section table (Sections.h) says everything else about each.
std::string SectionName(BackupSection s);

// One radio's configuration as the controller keeps it. Arrays are indexed by antenna or band
// number - 1, bands in the order 160M to 6M.
struct RadioBackup {
    int radio = 1; // 1 to 4
    RadioSetup setup;
    std::array<std::string, 8> antennaNames;       // exactly ten bytes of UTF-8 each, blank-padded
    std::array<int, 12> defaultAntennas{};         // 0 (none) to 8
    std::array<std::uint16_t, 12> relayPatterns{}; // bit n - 1 = relay n
    std::array<std::uint16_t, 12> bandLimitsKHz{};
    bool operator==(const RadioBackup&) const = default;
};

struct StationBackup {
    std::optional<std::string> firmwareVersion; // as the controller reported it
    std::vector<RadioBackup> radios;            // ascending radio number, each at most once
    bool operator==(const StationBackup&) const = default;
};

// The range of each number of a radio's configuration that is not a whole byte or word. The
// reader refuses a number outside its range, and a backup read from the controller is held to
// the same ranges, so that what a backup takes, a restore accepts.
struct NumberRange {
    int low;
    int high;
    constexpr bool contains(int v) const { return v >= low && v <= high; }
};
inline constexpr NumberRange kRadioTypeRange{0, kRadioTypeCount - 1};
inline constexpr NumberRange kBaudRange{0, kBaudRateCount - 1};
inline constexpr NumberRange kAuxRange{0, kAuxModeCount - 1};
inline constexpr NumberRange kSwitchRange{kSwitchMin, kSwitchMax};
inline constexpr NumberRange kDefaultAntennaRange{0, kAntennaCount}; // 0 is none

// For values read from the controller: empty when a restore would accept them as they are,
// otherwise what is wrong ("type 13 is over 12"). A name may hold any ten bytes.
std::string SetupProblem(const RadioSetup& setup);
std::string DefaultAntennaProblem(int antenna);
std::string StoredNameProblem(const std::string& name);

// Relay names the operator gave (from the settings file): radio number -> relay number -> name.
using RelayNames = std::map<int, std::map<int, std::string>>;

// The backup file (docs/backup-format.md): indented, UTF-8, ends with a newline. Equal backups
// give identical bytes. Values out of range are written as they are, and the file is then
// refused on reading; CheckBackup tells beforehand.
QByteArray BackupToJson(const StationBackup& backup);

struct BackupParseResult {
    std::optional<StationBackup> backup; // set only when the whole document is valid
    std::string error;                   // "path: what is wrong" otherwise
};

// Validates the whole document before returning anything. Radios come back in ascending radio
// number, whatever their order in the file; names shorter than ten bytes come back padded.
BackupParseResult BackupFromJson(const QByteArray& json);

// Empty when BackupFromJson(BackupToJson(backup)) gives `backup` back unchanged; otherwise
// the first field in the way, as "path: what is wrong" with the path the file would have.
std::string CheckBackup(const StationBackup& backup);

// The configuration readably, for a terminal: radio setup with type, baud and aux by name,
// antenna names, default antenna per band by name, relay patterns per band (relay numbers,
// with the operator's names where there are any), band limits. Ends with a newline.
std::string DescribeBackup(const StationBackup& backup, const RelayNames& names = {});

} // namespace tq6
