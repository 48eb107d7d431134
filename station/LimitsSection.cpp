// The upper limit of each band's segment in a backup file and readably, in kHz.

#include "BackupJson.h"
#include "BackupSections.h"
#include "Tables.h"

namespace tq6 {

using namespace backupjson;

namespace {

constexpr int kLimitMax = 65535;

} // namespace

std::string LimitsToJson(const RadioBackup& r, int level) {
    Members limits;
    for (int band = 1; band <= kBandCount; ++band) {
        Members l = BandMembers(band);
        l.push_back(Member("upperKHz",
                           std::to_string(r.bandLimitsKHz[static_cast<std::size_t>(band - 1)])));
        limits.push_back(Inline(l));
    }
    return Block('[', limits, ']', level);
}

void LimitsFromJson(const QJsonValue& v, const std::string& path, int, RadioBackup& r) {
    ReadNumbered(v, path, "band", kBandCount, {"band", "upperKHz"}, {"bandName"},
                 [&](const Fields& e, int band) {
                     CheckOptionalText(e, "bandName");
                     r.bandLimitsKHz[static_cast<std::size_t>(band - 1)] =
                         static_cast<std::uint16_t>(
                             ReadInt(e["upperKHz"], e.path("upperKHz"), 0, kLimitMax));
                 });
}

std::vector<ValueLine> DescribeLimitLines(const RadioBackup& r, int item, const RelayNames&) {
    return {{Str(BandNames[static_cast<std::size_t>(item)]),
             std::to_string(r.bandLimitsKHz[static_cast<std::size_t>(item)]) + " kHz"}};
}

} // namespace tq6
