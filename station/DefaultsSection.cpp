// The default antenna of each band in a backup file and readably, with the antenna's name
// beside its number.

#include "BackupJson.h"
#include "BackupSections.h"
#include "Tables.h"
#include "TerminalText.h"

namespace tq6 {

using namespace backupjson;

std::string DefaultsToJson(const RadioBackup& r, int level) {
    Members defaults;
    for (int band = 1; band <= kBandCount; ++band) {
        Members d = BandMembers(band);
        const int antenna = r.defaultAntennas[static_cast<std::size_t>(band - 1)];
        d.push_back(Member("antenna", std::to_string(antenna)));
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
                     r.defaultAntennas[static_cast<std::size_t>(band - 1)] =
                         ReadInt(e["antenna"], e.path("antenna"), kDefaultAntennaRange);
                     CheckOptionalText(e, "antennaName");
                 });
}

std::vector<ValueLine> DescribeDefaultLines(const RadioBackup& r, int item, const RelayNames&) {
    const int antenna = r.defaultAntennas[static_cast<std::size_t>(item)];
    std::string value;
    if (antenna == 0)
        value = Str(kNoAntenna);
    else if (antenna < 0 || antenna > kAntennaCount)
        value = Cat("unknown (", std::to_string(antenna), ")");
    else
        value = Cat(std::to_string(antenna), " (", TerminalSafe(AntennaLabel(r, antenna)), ")");
    return {{Str(BandNames[static_cast<std::size_t>(item)]), value}};
}

} // namespace tq6
