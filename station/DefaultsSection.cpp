// The default antenna of each band on the line, in a backup file and readably, with the antenna's
// name beside its number.

#include "AntennaCodec.h"
#include "BackupJson.h"
#include "BackupSections.h"
#include "Tables.h"
#include "TerminalText.h"

namespace tq6 {

using namespace backupjson;
using namespace sectionwire;

// ---- on the line

Readings DecodeTable(const TNetPacket& p) {
    // Only table replies, written confirmations and the defaults' antenna-table packets are read;
    // any other packet gives no readings.
    if (!Is(p, Msg::AntennaTableReply) && !Is(p, Msg::AntennaTableWritten) &&
        !IsDefaults(p, DefaultsSection::AntennaTable))
        return {};
    Readings found;
    // A table cut short reports no band at all: its bytes may be shifted.
    const bool whole = p.Payload.size() > At(kBandCount);
    for (int b = 0; b < kBandCount; ++b) {
        // Band numbers start at 1, so band index b is read at At(b + 1).
        const auto at = At(b + 1);
        if (!whole) {
            found.push_back({b, {}, "a table cut short"});
            continue;
        }
        std::string problem = DefaultAntennaProblem(p.Payload[at]);
        if (!problem.empty())
            problem = "band " + std::to_string(b + 1) + ": " + problem;
        // The byte is kept even when it has a problem, which is reported with its band number.
        found.push_back({b, {p.Payload[at]}, problem});
    }
    return found;
}

std::optional<int> ConfirmsTable(const TNetPacket& p) {
    // Only a written reply confirms, and it confirms with -1; every other packet confirms nothing.
    if (Is(p, Msg::AntennaTableWritten))
        return -1;
    return std::nullopt;
}

Bytes GetDefault(const RadioBackup& r, int item) {
    return {static_cast<std::uint8_t>(r.defaultAntennas[At(item)])};
}

void SetDefault(RadioBackup& r, int item, const Bytes& v) {
    // An empty value leaves the stored antenna unchanged.
    if (!v.empty())
        r.defaultAntennas[At(item)] = v[0];
}

Bytes WriteTable(const RadioBackup& r, int) {
    AntennaChoiceRow row{};
    for (std::size_t b = 0; b < row.size(); ++b)
        row[b] = r.defaultAntennas[b];
    return EncodeAntennaTable(row);
}

// ---- in the backup file, and readably

std::string DefaultsToJson(const RadioBackup& r, int level) {
    Members defaults;
    for (int band = 1; band <= kBandCount; ++band) {
        Members d = BandMembers(band);
        const int antenna = r.defaultAntennas[static_cast<std::size_t>(band - 1)];
        d.push_back(Member("antenna", std::to_string(antenna)));
        // A name is added only for 0 to kAntennaCount; any other number is written without one.
        if (antenna >= 0 && antenna <= kAntennaCount)
            d.push_back(Member("antennaName", Quoted(AntennaLabel(r, antenna))));
        defaults.push_back(Inline(d));
    }
    return Block('[', defaults, ']', level);
}

void DefaultsFromJson(const QJsonValue& v, const std::string& path, int, RadioBackup& r) {
    ReadNumbered(v, path, "band", kBandCount, {"band", "antenna"}, {"bandName", "antennaName"},
                 [&](const Fields& e, int band) {
                     CheckOptionalText(e, "bandName");
                     // Only the antenna number is stored, checked against kDefaultAntennaRange;
                     // the two names are checked as text and then dropped.
                     r.defaultAntennas[static_cast<std::size_t>(band - 1)] =
                         ReadInt(e["antenna"], e.path("antenna"), kDefaultAntennaRange);
                     CheckOptionalText(e, "antennaName");
                 });
}

std::vector<ValueLine> DescribeDefaultLines(const RadioBackup& r, int item, const RelayNames&) {
    const int antenna = r.defaultAntennas[static_cast<std::size_t>(item)];
    std::string value;
    // 0 reads as kNoAntenna, an out-of-range 9 reads as "unknown (9)", and 3 reads as "3 (label)",
    // with the label made safe for a terminal.
    if (antenna == 0)
        value = Str(kNoAntenna);
    else if (antenna < 0 || antenna > kAntennaCount)
        value = Cat("unknown (", std::to_string(antenna), ")");
    else
        value = Cat(std::to_string(antenna), " (", TerminalSafe(AntennaLabel(r, antenna)), ")");
    return {{Str(BandNames[static_cast<std::size_t>(item)]), value}};
}

} // namespace tq6
