// The relays of each band on the line, in a backup file and readably, with the operator's relay
// names.

#include "BackupJson.h"
#include "BackupSections.h"
#include "RelayCodec.h"
#include "Tables.h"
#include "TerminalText.h"

namespace tq6 {

using namespace backupjson;
using namespace sectionwire;

// ---- on the line

Readings DecodeRelays(const TNetPacket& p) {
    // Both the reply and the write confirmation carry a band's pattern.
    if (!Is(p, Msg::RelayTableReply) && !Is(p, Msg::RelayTableWritten))
        return {};
    const Bytes& v = p.Payload;
    // A band byte outside 1 to kBandCount drops the whole reply.
    if (v.empty() || v[0] < 1 || v[0] > kBandCount)
        return {};
    // A reply that names its band but lacks the pattern still counts as an answer for that band,
    // with no value and a problem text.
    if (v.size() < 3)
        return {{v[0] - 1, {}, "a relay pattern cut short"}};
    return {{v[0] - 1, {v[1], v[2]}, {}}};
}

// Only the write confirmation counts; DecodeRelayAnswer also rejects short payloads and
// out-of-range bands.
std::optional<int> ConfirmsRelays(const TNetPacket& p) {
    if (!Is(p, Msg::RelayTableWritten))
        return std::nullopt;
    const auto answer = DecodeRelayAnswer(p.Payload);
    if (!answer)
        return std::nullopt;
    return answer->band - 1;
}

Bytes RelayRequest(int item) {
    // Items count from 0, bands from 1.
    return EncodeRelayRequest(item + 1);
}

Bytes GetRelays(const RadioBackup& r, int item) {
    return Word(r.relayPatterns[At(item)]);
}

void SetRelays(RadioBackup& r, int item, const Bytes& v) {
    r.relayPatterns[At(item)] = WordOf(v);
}

Bytes WriteRelays(const RadioBackup& r, int item) {
    return EncodeRelayWrite(item + 1, r.relayPatterns[At(item)]);
}

// ---- in the backup file, and readably

namespace {

// Reads a JSON array of relay numbers, each 1 to kRelayCount and listed at most once, into a
// pattern. For example, [2, 5] sets bits 1 and 4, giving 0x0012; an empty array gives 0.
std::uint16_t ReadRelaySet(const QJsonValue& v, const std::string& path) {
    if (!v.isArray())
        Refuse(path, Expected("an array", v));
    const QJsonArray array = v.toArray();
    std::uint16_t pattern = 0;
    // Indexed by relay number, so slot 0 goes unused; each slot keeps the array position where
    // that relay first appeared, so a repeat's error names both places.
    std::array<qsizetype, kRelayCount + 1> seenAt{};
    seenAt.fill(-1);
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::string item = Item(path, i);
        const int relay = ReadInt(array[i], item, 1, kRelayCount);
        auto& seen = seenAt[static_cast<std::size_t>(relay)];
        if (seen >= 0)
            Refuse(item, Cat("relay ", std::to_string(relay), " is already at ", Item(path, seen)));
        seen = i;
        pattern = static_cast<std::uint16_t>(pattern | RelayBit(relay));
    }
    return pattern;
}

} // namespace

// The relay list is written by hand as a JSON array of numbers on one line.
std::string RelaysToJson(const RadioBackup& r, int level) {
    Members relays;
    for (int band = 1; band <= kBandCount; ++band) {
        std::string set = "[";
        for (const int relay : RelaysSet(r.relayPatterns[static_cast<std::size_t>(band - 1)])) {
            // Anything longer than the opening "[" means a number is already there and needs a
            // separator.
            if (set.size() > 1)
                set += ", ";
            set += std::to_string(relay);
        }
        set += ']';
        Members p = BandMembers(band);
        p.push_back(Member("relays", set));
        relays.push_back(Inline(p));
    }
    return Block('[', relays, ']', level);
}

// The format version is not used; bandName is only checked as text.
void RelaysFromJson(const QJsonValue& v, const std::string& path, int, RadioBackup& r) {
    ReadNumbered(v, path, "band", kBandCount, {"band", "relays"}, {"bandName"},
                 [&](const Fields& e, int band) {
                     CheckOptionalText(e, "bandName");
                     r.relayPatterns[static_cast<std::size_t>(band - 1)] =
                         ReadRelaySet(e["relays"], e.path("relays"));
                 });
}

std::vector<ValueLine> DescribeRelayLines(const RadioBackup& r, int item, const RelayNames& names) {
    // Names are looked up first by radio, then by relay; a radio with no names lists bare numbers.
    const auto relayNames = names.find(r.radio);
    std::string value;
    for (const int relay : RelaysSet(r.relayPatterns[static_cast<std::size_t>(item)])) {
        if (!value.empty())
            value += ", ";
        value += std::to_string(relay);
        if (relayNames != names.end()) {
            const auto name = relayNames->second.find(relay);
            // An empty name is left out, so a value reads, for example, "1 (Beam), 3".
            if (name != relayNames->second.end() && !name->second.empty())
                value += Cat(" (", TerminalSafe(name->second), ")");
        }
    }
    // A band with no relays set shows "none" instead of an empty value.
    return {{Str(BandNames[static_cast<std::size_t>(item)]), value.empty() ? "none" : value}};
}

} // namespace tq6
