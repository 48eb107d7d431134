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

// The table: one row a section. Its size is the number of sections everything else uses.
const std::array kSections{
    SectionRow{.id = BackupSection::RadioSetup,
               .jsonName = "setup",
               .readableName = "radio setup",
               .writeName = "the radio setup",
               .editPattern = "radio setup",
               .request = Msg::RadioSetupRequest,
               .reply = Msg::RadioSetupReply,
               .write = Msg::RadioSetupWrite,
               .written = Msg::RadioSetupWritten,
               .defaults = DefaultsSection::RadioSetup,
               .itemKind = SectionRow::Items::Record,
               .items = 1,
               .perItemRequest = false,
               .requestPayload = NoPayload,
               .perItemWrite = false,
               .writePayload = WriteSetup,
               .decode = DecodeSetup,
               .confirms = ConfirmsSetup,
               .get = GetSetup,
               .set = SetSetup,
               .describe = DescribeSetupLines,
               .toJson = SetupToJson,
               .fromJson = SetupFromJson},
    SectionRow{.id = BackupSection::AntennaNames,
               .jsonName = "antennaNames",
               .readableName = "antenna names",
               .writeName = "the name of antenna %1",
               .editPattern = "%1 name",
               .request = Msg::AntennaNameRequest,
               .reply = Msg::AntennaNameReply,
               .write = Msg::AntennaNameWrite,
               .written = Msg::AntennaNameWritten,
               .defaults = DefaultsSection::AntennaNames,
               .itemKind = SectionRow::Items::PerAntenna,
               .items = kAntennaCount,
               .perItemRequest = false,
               .requestPayload = NameRequest,
               .perItemWrite = true,
               .writePayload = WriteName,
               .decode = DecodeNames,
               .confirms = ConfirmsName,
               .get = GetName,
               .set = SetName,
               .describe = DescribeNameLines,
               .toJson = NamesToJson,
               .fromJson = NamesFromJson},
    SectionRow{.id = BackupSection::DefaultAntennas,
               .jsonName = "defaultAntennas",
               .readableName = "default antennas",
               .writeName = "the antenna table",
               .editPattern = "%1 antenna",
               .request = Msg::AntennaTableRequest,
               .reply = Msg::AntennaTableReply,
               .write = Msg::AntennaTableWrite,
               .written = Msg::AntennaTableWritten,
               .defaults = DefaultsSection::AntennaTable,
               .itemKind = SectionRow::Items::PerBand,
               .items = kBandCount,
               .perItemRequest = false,
               .requestPayload = NoPayload,
               .perItemWrite = false,
               .writePayload = WriteTable,
               .decode = DecodeTable,
               .confirms = ConfirmsTable,
               .get = GetDefault,
               .set = SetDefault,
               .describe = DescribeDefaultLines,
               .toJson = DefaultsToJson,
               .fromJson = DefaultsFromJson},
    SectionRow{.id = BackupSection::Relays,
               .jsonName = "relays",
               .readableName = "relay patterns",
               .writeName = "the relay pattern of band %1",
               .editPattern = "%1 relays",
               .request = Msg::RelayTableRequest,
               .reply = Msg::RelayTableReply,
               .write = Msg::RelayTableWrite,
               .written = Msg::RelayTableWritten,
               .defaults = DefaultsSection::Relays,
               .itemKind = SectionRow::Items::PerBand,
               .items = kBandCount,
               .perItemRequest = true,
               .requestPayload = RelayRequest,
               .perItemWrite = true,
               .writePayload = WriteRelays,
               .decode = DecodeRelays,
               .confirms = ConfirmsRelays,
               .get = GetRelays,
               .set = SetRelays,
               .describe = DescribeRelayLines,
               .toJson = RelaysToJson,
               .fromJson = RelaysFromJson},
    SectionRow{.id = BackupSection::BandLimits,
               .jsonName = "bandLimits",
               .readableName = "band limits",
               .writeName = "the limit of band %1",
               .editPattern = "%1 limit",
               .request = Msg::SegmentLimitRequest,
               .reply = Msg::SegmentLimitReply,
               .write = Msg::SegmentLimitWrite,
               .written = Msg::SegmentLimitWritten,
               .defaults = DefaultsSection::Segments,
               .itemKind = SectionRow::Items::PerBand,
               .items = kBandCount,
               .perItemRequest = false,
               .requestPayload = AllItems,
               .perItemWrite = true,
               .writePayload = WriteLimit,
               .decode = DecodeLimits,
               .confirms = ConfirmsLimit,
               .get = GetLimit,
               .set = SetLimit,
               .describe = DescribeLimitLines,
               .toJson = LimitsToJson,
               .fromJson = LimitsFromJson},
};
static_assert(kSections.size() == kSectionCount,
              "every BackupSection has its row, and every row its BackupSection");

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

const std::array<SectionRow, kSectionCount>& Sections() {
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
