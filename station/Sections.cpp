#include "Sections.h"

#include "AntennaCodec.h"
#include "BackupSections.h"
#include "RelayCodec.h"
#include "SegmentCodec.h"
#include "Tables.h"

namespace tq6 {

namespace {

using Readings = std::vector<ItemReading>;

std::size_t At(int item) {
    return static_cast<std::size_t>(item);
}

Bytes Word(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
}

std::uint16_t WordOf(const Bytes& v) {
    return v.size() < 2 ? 0 : static_cast<std::uint16_t>(v[0] << 8 | v[1]);
}

bool Is(const TNetPacket& p, Msg m) {
    return p.Code == code(m);
}

// A DefaultsRestored of `section`: its section byte first.
bool IsDefaults(const TNetPacket& p, DefaultsSection section) {
    return Is(p, Msg::DefaultsRestored) && !p.Payload.empty() &&
           p.Payload[0] == static_cast<std::uint8_t>(section);
}

Bytes NoPayload(int) {
    return {};
}

Bytes AllItems(int) {
    return {0};
}

// ---- radio setup: one record of nine bytes

// The record as it is, field by field; ranges are the backup file's business.
RadioSetup RawSetup(const Bytes& p) {
    RadioSetup s;
    s.type = p[0];
    s.baud = p[1];
    s.civ = p[2];
    for (std::size_t i = 0; i < s.flags.size(); ++i)
        s.flags[i] = p[3 + i] != 0;
    s.aux = p[7];
    s.switchAddress = p[8];
    return s;
}

Readings DecodeSetup(const TNetPacket& p) {
    std::size_t from = 0;
    if (IsDefaults(p, DefaultsSection::RadioSetup))
        from = 1; // the record follows the section byte
    else if (!Is(p, Msg::RadioSetupReply))
        return {};
    if (p.Payload.size() < from + kRadioSetupSize)
        return {{0, {}, "a record cut short"}};
    const Bytes record(p.Payload.begin() + std::ptrdiff_t(from),
                       p.Payload.begin() + std::ptrdiff_t(from + kRadioSetupSize));
    return {{0, record, SetupProblem(RawSetup(record))}};
}

std::optional<int> ConfirmsSetup(const TNetPacket& p) {
    if (Is(p, Msg::RadioSetupWritten))
        return -1;
    return std::nullopt;
}

Bytes GetSetup(const RadioBackup& r, int) {
    return EncodeRadioSetup(r.setup);
}

void SetSetup(RadioBackup& r, int, const Bytes& v) {
    if (v.size() >= kRadioSetupSize)
        r.setup = RawSetup(v);
}

Bytes WriteSetup(const RadioBackup& r, int) {
    return EncodeRadioSetup(r.setup);
}

// ---- antenna names: ten bytes each, reported one antenna a reply

Readings DecodeNames(const TNetPacket& p) {
    if (!Is(p, Msg::AntennaNameReply) && !Is(p, Msg::AntennaNameWritten))
        return {};
    const auto name = DecodeAntennaName(p.Payload);
    if (!name)
        return {};
    std::string problem = StoredNameProblem(name->name);
    if (!problem.empty())
        problem = "antenna " + std::to_string(name->antenna) + ": a name of " + problem;
    return {{name->antenna - 1, Bytes(name->name.begin(), name->name.end()), problem}};
}

std::optional<int> ConfirmsName(const TNetPacket& p) {
    if (!Is(p, Msg::AntennaNameWritten))
        return std::nullopt;
    const auto name = DecodeAntennaName(p.Payload);
    if (!name)
        return std::nullopt;
    return name->antenna - 1;
}

Bytes GetName(const RadioBackup& r, int item) {
    const std::string& name = r.antennaNames[At(item)];
    return Bytes(name.begin(), name.end());
}

void SetName(RadioBackup& r, int item, const Bytes& v) {
    r.antennaNames[At(item)] = std::string(v.begin(), v.end());
}

// The exact bytes the model holds: a restore puts back what a backup read.
Bytes WriteName(const RadioBackup& r, int item) {
    return Prefixed(static_cast<std::uint8_t>(item + 1), r.antennaNames[At(item)]);
}

Bytes NameRequest(int item) {
    return {static_cast<std::uint8_t>(item < 0 ? 0 : item + 1)};
}

// ---- default antennas: one table of a byte per band, behind a leading byte of the
// controller's own (a DefaultsRestored's section byte stands there)

Readings DecodeTable(const TNetPacket& p) {
    if (!Is(p, Msg::AntennaTableReply) && !Is(p, Msg::AntennaTableWritten) &&
        !IsDefaults(p, DefaultsSection::AntennaTable))
        return {};
    Readings found;
    // A table cut short reports no band at all: its bytes may be shifted.
    const bool whole = p.Payload.size() > At(kBandCount);
    for (int b = 0; b < kBandCount; ++b) {
        const auto at = At(b + 1);
        if (!whole) {
            found.push_back({b, {}, "a table cut short"});
            continue;
        }
        std::string problem = DefaultAntennaProblem(p.Payload[at]);
        if (!problem.empty())
            problem = "band " + std::to_string(b + 1) + ": " + problem;
        found.push_back({b, {p.Payload[at]}, problem});
    }
    return found;
}

std::optional<int> ConfirmsTable(const TNetPacket& p) {
    if (Is(p, Msg::AntennaTableWritten))
        return -1;
    return std::nullopt;
}

Bytes GetDefault(const RadioBackup& r, int item) {
    return {static_cast<std::uint8_t>(r.defaultAntennas[At(item)])};
}

void SetDefault(RadioBackup& r, int item, const Bytes& v) {
    if (!v.empty())
        r.defaultAntennas[At(item)] = v[0];
}

Bytes WriteTable(const RadioBackup& r, int) {
    AntennaChoiceRow row{};
    for (std::size_t b = 0; b < row.size(); ++b)
        row[b] = r.defaultAntennas[b];
    return EncodeAntennaTable(row);
}

// ---- relay patterns: one word per band, asked for and written band by band

Readings DecodeRelays(const TNetPacket& p) {
    if (!Is(p, Msg::RelayTableReply) && !Is(p, Msg::RelayTableWritten))
        return {};
    const Bytes& v = p.Payload;
    if (v.empty() || v[0] < 1 || v[0] > kBandCount)
        return {};
    if (v.size() < 3)
        return {{v[0] - 1, {}, "a relay pattern cut short"}};
    return {{v[0] - 1, {v[1], v[2]}, {}}};
}

std::optional<int> ConfirmsRelays(const TNetPacket& p) {
    if (!Is(p, Msg::RelayTableWritten))
        return std::nullopt;
    const auto answer = DecodeRelayAnswer(p.Payload);
    if (!answer)
        return std::nullopt;
    return answer->band - 1;
}

Bytes RelayRequest(int item) {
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

// ---- band limits: one word per band, reported band by band

Readings DecodeLimits(const TNetPacket& p) {
    if (!Is(p, Msg::SegmentLimitReply) && !Is(p, Msg::SegmentLimitWritten))
        return {};
    const Bytes& v = p.Payload;
    if (v.empty() || v[0] < 1 || v[0] > kBandCount)
        return {};
    if (v.size() < 3)
        return {{v[0] - 1, {}, "a band limit cut short"}};
    return {{v[0] - 1, {v[1], v[2]}, {}}};
}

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
    return EncodeSegmentWrite(item + 1, r.bandLimitsKHz[At(item)]);
}

const std::array<SectionRow, 5> kSections{{
    {BackupSection::RadioSetup,
     "setup",
     "radio setup",
     "the radio setup",
     "radio setup",
     Msg::RadioSetupRequest,
     Msg::RadioSetupReply,
     Msg::RadioSetupWrite,
     Msg::RadioSetupWritten,
     DefaultsSection::RadioSetup,
     SectionRow::Items::Record,
     1,
     false,
     NoPayload,
     false,
     WriteSetup,
     DecodeSetup,
     ConfirmsSetup,
     GetSetup,
     SetSetup,
     DescribeSetupLines,
     SetupToJson,
     SetupFromJson},
    {BackupSection::AntennaNames,
     "antennaNames",
     "antenna names",
     "the name of antenna %1",
     "%1 name",
     Msg::AntennaNameRequest,
     Msg::AntennaNameReply,
     Msg::AntennaNameWrite,
     Msg::AntennaNameWritten,
     DefaultsSection::AntennaNames,
     SectionRow::Items::PerAntenna,
     kAntennaCount,
     false,
     NameRequest,
     true,
     WriteName,
     DecodeNames,
     ConfirmsName,
     GetName,
     SetName,
     DescribeNameLines,
     NamesToJson,
     NamesFromJson},
    {BackupSection::DefaultAntennas,
     "defaultAntennas",
     "default antennas",
     "the antenna table",
     "%1 antenna",
     Msg::AntennaTableRequest,
     Msg::AntennaTableReply,
     Msg::AntennaTableWrite,
     Msg::AntennaTableWritten,
     DefaultsSection::AntennaTable,
     SectionRow::Items::PerBand,
     kBandCount,
     false,
     NoPayload,
     false,
     WriteTable,
     DecodeTable,
     ConfirmsTable,
     GetDefault,
     SetDefault,
     DescribeDefaultLines,
     DefaultsToJson,
     DefaultsFromJson},
    {BackupSection::Relays,
     "relays",
     "relay patterns",
     "the relay pattern of band %1",
     "%1 relays",
     Msg::RelayTableRequest,
     Msg::RelayTableReply,
     Msg::RelayTableWrite,
     Msg::RelayTableWritten,
     DefaultsSection::Relays,
     SectionRow::Items::PerBand,
     kBandCount,
     true,
     RelayRequest,
     true,
     WriteRelays,
     DecodeRelays,
     ConfirmsRelays,
     GetRelays,
     SetRelays,
     DescribeRelayLines,
     RelaysToJson,
     RelaysFromJson},
    {BackupSection::BandLimits,
     "bandLimits",
     "band limits",
     "the limit of band %1",
     "%1 limit",
     Msg::SegmentLimitRequest,
     Msg::SegmentLimitReply,
     Msg::SegmentLimitWrite,
     Msg::SegmentLimitWritten,
     DefaultsSection::Segments,
     SectionRow::Items::PerBand,
     kBandCount,
     false,
     AllItems,
     true,
     WriteLimit,
     DecodeLimits,
     ConfirmsLimit,
     GetLimit,
     SetLimit,
     DescribeLimitLines,
     LimitsToJson,
     LimitsFromJson},
}};

} // namespace

std::string SectionRow::itemName(int item) const {
    if (itemKind == Items::PerAntenna)
        return "antenna " + std::to_string(item + 1);
    if (itemKind == Items::PerBand)
        return std::string(BandNames[At(item)]);
    return {};
}

std::string SectionRow::editName(int item) const {
    if (item < 0 || item >= items)
        return readableName;
    std::string name = editPattern;
    if (const auto at = name.find("%1"); at != std::string::npos)
        name.replace(at, 2, itemName(item));
    return name;
}

bool SectionRow::same(const RadioBackup& a, const RadioBackup& b) const {
    for (int i = 0; i < items; ++i)
        if (!sameItem(a, b, i))
            return false;
    return true;
}

const std::array<SectionRow, 5>& Sections() {
    return kSections;
}

const SectionRow& Section(BackupSection id) {
    for (const SectionRow& s : kSections)
        if (s.id == id)
            return s;
    return kSections.front(); // every BackupSection has its row
}

const SectionRow* SectionForDefaults(std::uint8_t defaults) {
    for (const SectionRow& s : kSections)
        if (static_cast<std::uint8_t>(s.defaults) == defaults)
            return &s;
    return nullptr;
}

QString DescribeItem(int radio, BackupSection section) {
    return QStringLiteral("radio %1 %2")
        .arg(radio)
        .arg(QLatin1String(Section(section).readableName));
}

} // namespace tq6
