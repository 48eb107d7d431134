// The upper limit of each band's segment on the line, in a backup file and readably, in kHz.

#include "BackupJson.h"
#include "BackupSections.h"
#include "SegmentCodec.h"
#include "Tables.h"

namespace tq6 {

using namespace backupjson;
using namespace sectionwire;

// ---- on the line

Readings DecodeLimits(const TNetPacket& p) {
    // Both the reply to a request and the confirmation of a write carry a limit; any other message
    // gives no readings.
    if (!Is(p, Msg::SegmentLimitReply) && !Is(p, Msg::SegmentLimitWritten))
        return {};
    const Bytes& v = p.Payload;
    // The band byte runs from 1, and the reading's item runs from 0, so band 3 becomes item 2; a
    // band outside the range gives no reading.
    if (v.empty() || v[0] < 1 || v[0] > kBandCount)
        return {};
    // A payload that names a band but is cut short still answers for that item, with no value and
    // a problem text.
    if (v.size() < 3)
        return {{v[0] - 1, {}, "a band limit cut short"}};
    // The value is the two bytes exactly as they came on the line; SetLimit turns them into the
    // number.
    return {{v[0] - 1, {v[1], v[2]}, {}}};
}

// Only the write confirmation counts, and its band is returned counted from 0; nothing comes back
// when DecodeSegmentAnswer rejects the payload.
std::optional<int> ConfirmsLimit(const TNetPacket& p) {
    if (!Is(p, Msg::SegmentLimitWritten))
        return std::nullopt;
    const auto answer = DecodeSegmentAnswer(p.Payload);
    if (!answer)
        return std::nullopt;
    return answer->band - 1;
}

Bytes GetLimit(const RadioBackup& r, int item) {
    return Word(r.bandLimitsKHz[At(item)]);
}

void SetLimit(RadioBackup& r, int item, const Bytes& v) {
    r.bandLimitsKHz[At(item)] = WordOf(v);
}

Bytes WriteLimit(const RadioBackup& r, int item) {
    // The segment write names the band counted from 1.
    return EncodeSegmentWrite(item + 1, r.bandLimitsKHz[At(item)]);
}

// ---- in the backup file, and readably

namespace {

// The model keeps a limit in 16 bits, so a file value above this is refused rather than cut.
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

// Each band entry needs band and upperKHz, while bandName is optional and only checked as text.
// Its value is never stored, and the format version is not used.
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
    // One line per band, for example "14350 kHz" beside the band's name.
    return {{Str(BandNames[static_cast<std::size_t>(item)]),
             std::to_string(r.bandLimitsKHz[static_cast<std::size_t>(item)]) + " kHz"}};
}

} // namespace tq6
