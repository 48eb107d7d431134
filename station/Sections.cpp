/*
 * Keeps the table of the five sections a radio's configuration is split into. Each row joins a
 * section's message codes, its item kind and count, its payload builders and its codec functions.
 * Sections(), Section() and SectionForDefaults() give out rows from that table, and the table's
 * order is the order the header promises to backups, restores and readable texts. Item and edit
 * names are built from a row's item kind and its name patterns, and lookups are linear scans over
 * the small constant array.
 */
#include "Sections.h"

#include "BackupSections.h"
#include "Tables.h"

namespace tq6 {

namespace {

// Request payload of the sections that are asked for whole with no bytes (radio setup, antenna
// table); the item argument, -1 for the whole section, is ignored.
Bytes NoPayload(int) {
    return {};
}

// A single 0 byte whatever item is passed: the band limits are asked for with one request carrying
// this payload, since their row's perItemRequest is false.
Bytes AllItems(int) {
    return {0};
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
// It compares counts, not ids: adding a BackupSection without a row, or a row without one, fails
// the build, but a row repeating another's id would still pass.
static_assert(kSections.size() == kSectionCount,
              "every BackupSection has its row, and every row its BackupSection");

} // namespace

// Antennas are numbered from 1 for the operator, so item 0 gives "antenna 1". Bands take their
// name from BandNames through sectionwire::At. A record, such as the radio setup, has no item
// name.
std::string SectionRow::itemName(int item) const {
    if (itemKind == Items::PerAntenna)
        return "antenna " + std::to_string(item + 1);
    if (itemKind == Items::PerBand)
        return std::string(BandNames[sectionwire::At(item)]);
    return {};
}

// Any item outside 0..items-1, the -1 for a whole section included, falls back to the readable
// name. Otherwise the first "%1" takes the item's name, so antenna-names item 2 gives "antenna 3
// name". A pattern without "%1", like the setup's "radio setup", is returned as it stands.
std::string SectionRow::editName(int item) const {
    if (item < 0 || item >= items)
        return readableName;
    std::string name = editPattern;
    if (const auto at = name.find("%1"); at != std::string::npos)
        name.replace(at, 2, itemName(item));
    return name;
}

// Compares the model bytes of every item through get, stopping at the first that differs; the
// radio setup's single item makes this one comparison.
bool SectionRow::same(const RadioBackup& a, const RadioBackup& b) const {
    for (int i = 0; i < items; ++i)
        if (!sameItem(a, b, i))
            return false;
    return true;
}

// The table has static storage, so the returned reference stays valid for the whole run.
const std::array<SectionRow, kSectionCount>& Sections() {
    return kSections;
}

// A linear scan; an id with no row falls back to the first row, the radio setup, rather than
// failing.
const SectionRow& Section(BackupSection id) {
    for (const SectionRow& s : kSections)
        if (s.id == id)
            return s;
    return kSections.front(); // every BackupSection has its row
}

// Matches the raw byte against each row's DefaultsSection value, so a byte taken straight from a
// packet can be looked up; an unknown byte gives nullptr and callers must check for it.
const SectionRow* SectionForDefaults(std::uint8_t defaults) {
    for (const SectionRow& s : kSections)
        if (static_cast<std::uint8_t>(s.defaults) == defaults)
            return &s;
    return nullptr;
}

// Radio 2 with AntennaNames gives "radio 2 antenna names"; the readable name is taken as Latin-1.
QString DescribeItem(int radio, BackupSection section) {
    return QStringLiteral("radio %1 %2")
        .arg(radio)
        .arg(QLatin1String(Section(section).readableName));
}

} // namespace tq6
