/*
 * Tests for the station backup: the JSON BackupToJson writes, what BackupFromJson takes back, the
 * exact error text for each refused document, what CheckBackup reports before writing, and
 * DescribeBackup's terminal text. FullStation builds four radios whose fields reach the ends of
 * their ranges. Most refusal cases start from its document and change one value, either by a path
 * such as radios[1].bandLimits[3].upperKHz through Steps and Edit, or by replacing the first
 * occurrence of a text. Names and firmware that are not clean text go out in format version 2 with
 * their bytes in hex. All other backups are written as version 1.
 */
#include "Backup.h"

#include "AntennaCodec.h"
#include "Sections.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace tq6;

namespace {

std::string Text(const QByteArray& bytes) {
    // The whole QByteArray, embedded zero bytes included, becomes the string.
    return bytes.toStdString();
}

QByteArray ToBytes(const std::string& text) {
    // The size is passed so zero bytes inside text do not end the array early.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Names at the ten-byte limit in several scripts, with blanks, quotes and a backslash.
const std::array<std::string, 8> kNames{
    "八木 20m",     // 3 + 3 + 4 bytes
    "Ωμέγα",        // five two-byte letters
    "📡 Sat6m",      // 4 + 1 + 5
    "Über 160m",    // 2 + 8
    "Say \"hi\"\\", // nine bytes needing escapes in JSON
    "",             // all padding
    "  Lead",       // leading blanks belong to the name
    "Beam 20m",
};

// Radio 2 of a real station, with names of every kind (UTF-8, empty).
RadioBackup StationRadio() {
    // Setup fields go in the order type, baud, civ, the four flags (polling, timeout, auto band
    // change, control center mode), aux and switch address. The layout test shows type 2 written
    // as Icom, baud 3 as 9600 and aux 1 as Kenwood (FA).
    RadioBackup r;
    r.radio = 2;
    r.setup = {2, 3, 0x94, {true, false, true, false}, 1, 3};
    // FitAntennaName pads to ten bytes, so "Yagi 20m" becomes "Yagi 20m  " and "" becomes ten
    // blanks. "Ωμέγα" is already ten bytes and stays unchanged.
    r.antennaNames = {FitAntennaName("Yagi 20m"), FitAntennaName("Dipole"),
                      FitAntennaName("Vertical"), FitAntennaName("Loop"),
                      FitAntennaName("Beverage"), FitAntennaName("Ωμέγα"),
                      FitAntennaName(""),         FitAntennaName("Dummy")};
    // Antenna 0 for 6 m is written as No Antenna. Antenna 7 on 10 m has a blank name, so its
    // readable name becomes "Antenna 7".
    r.defaultAntennas = {2, 2, 2, 3, 1, 1, 1, 1, 1, 1, 7, 0};
    // Bit n is relay n+1, so 0x8005 on 40 m sets bits 0, 2 and 15, which are relays 1, 3 and 16.
    // 0xFFFF is all sixteen relays.
    r.relayPatterns = {0x0001, 0x0002, 0x0002, 0x0004, 0x8005, 0, 0, 0, 0, 0, 0, 0xFFFF};
    r.bandLimitsKHz = {2000,  4000,  4000,  5450,  7300,  10150,
                       14350, 18168, 21450, 24990, 29700, 54000};
    return r;
}

// Every field is derived from the radio number, so the four radios differ. Radio 4 reaches the top
// of baud (6) and aux (4), and civ runs 0x91 to 0x94.
RadioBackup MakeRadio(int radio) {
    RadioBackup r;
    r.radio = radio;
    r.setup.type = radio + 1;
    r.setup.baud = radio + 2;
    r.setup.civ = static_cast<std::uint8_t>(0x90 + radio);
    r.setup.flags = {radio % 2 == 1, true, false, radio == 4};
    r.setup.aux = radio;
    r.setup.switchAddress = radio + 2;
    // Names rotate through kNames by radio, so each radio holds all eight names in a different
    // order.
    for (std::size_t i = 0; i < r.antennaNames.size(); ++i)
        r.antennaNames[i] = FitAntennaName(kNames[(i + static_cast<std::size_t>(radio)) % 8]);
    for (int band = 1; band <= 12; ++band) {
        const auto i = static_cast<std::size_t>(band - 1);
        // (band + radio) % 9 stays within 0 to 8 and includes 0, the no-antenna value; radio 1 on
        // band 8 gives 0.
        r.defaultAntennas[i] = (band + radio) % 9;
        // The product wraps to 16 bits. For radio 1, band 2 gives 0x2468 + 77 = 0x24B5, and band 1
        // is set to 0 just below.
        r.relayPatterns[i] = static_cast<std::uint16_t>(0x1234 * band + 77 * radio);
        r.bandLimitsKHz[i] = static_cast<std::uint16_t>(1000 * band + radio);
    }
    // The ends of each range.
    r.relayPatterns[0] = 0;
    r.relayPatterns[11] = 0xFFFF;
    r.bandLimitsKHz[0] = 0;
    r.bandLimitsKHz[11] = 65535;
    return r;
}

// Radios are pushed in ascending order 1 to 4, which CheckBackup requires and the reader restores.
StationBackup FullStation() {
    StationBackup b;
    b.firmwareVersion = "2.14";
    for (int radio = 1; radio <= 4; ++radio)
        b.radios.push_back(MakeRadio(radio));
    return b;
}

// ---------------------------------------------------------------- names and writing

TEST(BackupSections, HaveTheirNamesInOrder) {
    // Section order and names are fixed here, because the backup layout and the terminal text list
    // sections in this order.
    std::vector<std::string> names;
    for (const SectionRow& row : Sections())
        names.push_back(SectionName(row.id));
    EXPECT_THAT(names, testing::ElementsAre("radio setup", "antenna names", "default antennas",
                                            "relay patterns", "band limits"));
}

TEST(BackupRoundTrip, FullStationComesBackEqualAndByteIdentical) {
    // Every sample name must already fit ten bytes, so FitAntennaName only pads. A cut name would
    // make the round trip compare something other than kNames.
    for (const std::string& name : kNames)
        ASSERT_EQ(FitAntennaName(name).substr(0, name.size()), name) << "cut: " << name;
    const StationBackup station = FullStation();
    EXPECT_EQ(CheckBackup(station), "");

    const QByteArray json = BackupToJson(station);
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ(json.back(), '\n');
    // UTF-8 as it is, not escaped.
    EXPECT_THAT(Text(json), testing::HasSubstr("\"name\": \"八木 20m\""));
    EXPECT_THAT(Text(json), testing::HasSubstr("\"name\": \"Say \\\"hi\\\"\\\\ \""));

    const BackupParseResult read = BackupFromJson(json);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(*read.backup, station);
    // Writing what was read must give the same bytes, so the writer has one output per backup.
    EXPECT_EQ(BackupToJson(*read.backup), json);
}

// An absent firmware version leaves out the key entirely and reads back as nullopt.
TEST(BackupRoundTrip, WithoutFirmwareAndWithOneRadio) {
    StationBackup b;
    b.radios.push_back(MakeRadio(3));
    const QByteArray json = BackupToJson(b);
    EXPECT_THAT(Text(json), testing::Not(testing::HasSubstr("firmware")));
    const BackupParseResult read = BackupFromJson(json);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(*read.backup, b);
}

TEST(BackupRoundTrip, FirmwareTextIsEscaped) {
    StationBackup b = FullStation();
    // Quote, backslash, newline, tab, byte 0x01 and a two-byte letter must all survive writing and
    // reading.
    b.firmwareVersion = "v2 \"beta\"\\\n\t\x01 ü";
    const BackupParseResult read = BackupFromJson(BackupToJson(b));
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(*read.backup, b);
}

TEST(BackupToJson, WritesTheDocumentedLayout) {
    const RadioBackup r = StationRadio();
    const StationBackup b{"2.14", {r}};

    // Cut to the bands that show something new; the rest follow the same pattern.
    const std::string json = Text(BackupToJson(b));
    // The layout uses two-space indents and one entry per line inside arrays. Each setup value is
    // followed by a name for people: typeName, baudRate and auxName. civAddress is written as two
    // upper-case hex digits in text.
    const std::string head = R"json({
  "format": "tq6config-backup",
  "version": 1,
  "firmware": "2.14",
  "radios": [
    {
      "radio": 2,
      "setup": {
        "type": 2,
        "typeName": "Icom",
        "baud": 3,
        "baudRate": 9600,
        "civAddress": "94",
        "polling": true,
        "timeout": false,
        "autoBandChange": true,
        "controlCenterMode": false,
        "aux": 1,
        "auxName": "Kenwood (FA)",
        "switchAddress": 3
      },
      "antennaNames": [
        {"antenna": 1, "name": "Yagi 20m  "},
        {"antenna": 2, "name": "Dipole    "},
        {"antenna": 3, "name": "Vertical  "},
        {"antenna": 4, "name": "Loop      "},
        {"antenna": 5, "name": "Beverage  "},
        {"antenna": 6, "name": "Ωμέγα"},
        {"antenna": 7, "name": "          "},
        {"antenna": 8, "name": "Dummy     "}
      ],
      "defaultAntennas": [
        {"band": 1, "bandName": "160M", "antenna": 2, "antennaName": "Dipole"},
)json";
    EXPECT_EQ(json.substr(0, head.size()), head);
    // Antenna 0 reads No Antenna. The relays array lists relay numbers from 1, so pattern 0x0001
    // on 160 m is [1].
    EXPECT_THAT(json, testing::HasSubstr(R"json(
        {"band": 11, "bandName": "10M", "antenna": 7, "antennaName": "Antenna 7"},
        {"band": 12, "bandName": "6M", "antenna": 0, "antennaName": "No Antenna"}
      ],
      "relays": [
        {"band": 1, "bandName": "160M", "relays": [1]},
)json"));
    // 0x8005 gives [1, 3, 16], and a zero pattern gives an empty list.
    EXPECT_THAT(json, testing::HasSubstr(R"json(
        {"band": 5, "bandName": "40M", "relays": [1, 3, 16]},
        {"band": 6, "bandName": "30M", "relays": []},
)json"));
    EXPECT_THAT(json, testing::HasSubstr(R"json(
        {"band": 12, "bandName": "6M", "relays": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]}
      ],
      "bandLimits": [
        {"band": 1, "bandName": "160M", "upperKHz": 2000},
)json"));
    const std::string tail = R"json(
        {"band": 12, "bandName": "6M", "upperKHz": 54000}
      ]
    }
  ]
}
)json";
    // The size check must come first: with a shorter json, size() - tail.size() would wrap around,
    // and substr would throw instead of failing the check.
    ASSERT_GE(json.size(), tail.size());
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
}

// ---------------------------------------------------------------- reading what people wrote

// A one-radio document as a person might write it: `name` for antenna 1, `relays` for every
// band, entries from the highest number down and none of the names for people.
std::string HandWritten(const std::string& name, const std::string& relays) {
    std::string bands;
    std::string limits;
    std::string defaults;
    // Written from 6M down, to show that order does not matter.
    for (int band = 12; band >= 1; --band) {
        // No comma after the entry for band 1, which comes last, because the reader refuses
        // trailing commas as not JSON.
        const std::string sep = band > 1 ? ",\n" : "\n";
        const std::string b = std::to_string(band);
        bands += std::string(R"({"band": )") + b + R"(, "relays": )" + relays + "}" + sep;
        // upperKHz is the band number followed by "000", so band 3 gets 3000.
        limits += std::string(R"({"band": )") + b + R"(, "upperKHz": )" + b + "000}" + sep;
        defaults += std::string(R"({"band": )") + b + R"(, "antenna": 1})" + sep;
    }
    std::string names;
    // The name argument is inserted as raw JSON, so callers supply its quotes and escapes.
    // Antennas 2 to 8 get "A".
    for (int antenna = 8; antenna >= 1; --antenna)
        names += std::string(R"({"antenna": )") + std::to_string(antenna) + R"(, "name": )" +
                 (antenna == 1 ? name : std::string("\"A\"")) + "}" + (antenna > 1 ? "," : "");
    // Keys come in a different order than the writer's. civAddress is lower-case, and firmware and
    // all names for people are left out.
    return std::string(R"({"version": 1, "format": "tq6config-backup", "radios": [{
        "radio": 4,
        "setup": {"type": 12, "baud": 6, "civAddress": "a0", "polling": false,
                  "timeout": false, "autoBandChange": false, "controlCenterMode": true,
                  "aux": 4, "switchAddress": 7},
        "antennaNames": [)") +
           names + R"(],
        "defaultAntennas": [)" +
           defaults + R"(],
        "relays": [)" +
           bands + R"(],
        "bandLimits": [)" +
           limits + "]}]}";
}

TEST(BackupFromJson, TakesEntriesInAnyOrderWithoutTheNamesForPeople) {
    // Relays [16, 2, 9] set bits 15, 1 and 8: 0x8000 | 0x0002 | 0x0100 = 0x8102, the pattern
    // checked for every band.
    const BackupParseResult read = BackupFromJson(ToBytes(HandWritten("\"Ωμέγα\"", "[16, 2, 9]")));
    ASSERT_TRUE(read.backup) << read.error;
    ASSERT_EQ(read.backup->radios.size(), 1u);
    const RadioBackup& r = read.backup->radios[0];
    EXPECT_EQ(read.backup->firmwareVersion, std::nullopt);
    EXPECT_EQ(r.radio, 4);
    // civ "a0" becomes 0xA0. Only control center mode is set among the four flags.
    EXPECT_EQ(r.setup, (RadioSetup{12, 6, 0xA0, {false, false, false, true}, 4, 7}));
    EXPECT_EQ(r.antennaNames[0], "Ωμέγα");
    // "A" is padded with nine blanks to ten bytes.
    EXPECT_EQ(r.antennaNames[7], "A         ");
    for (int band = 1; band <= 12; ++band) {
        const auto i = static_cast<std::size_t>(band - 1);
        EXPECT_EQ(r.defaultAntennas[i], 1);
        EXPECT_EQ(r.relayPatterns[i], 0x8102);
        EXPECT_EQ(r.bandLimitsKHz[i], 1000 * band);
    }
}

struct PaddingCase {
    const char* name;
    const char* json; // the name as a JSON string
    std::string stored;
};

void PrintTo(const PaddingCase& c, std::ostream* os) {
    *os << c.name;
}

class NamePadding : public testing::TestWithParam<PaddingCase> {};

// The stored name must always be exactly kAntennaNameBytes long, however many bytes the JSON
// string gave.
TEST_P(NamePadding, StoresTenBytes) {
    const BackupParseResult read = BackupFromJson(ToBytes(HandWritten(GetParam().json, "[]")));
    ASSERT_TRUE(read.backup) << read.error;
    const std::string& stored = read.backup->radios[0].antennaNames[0];
    EXPECT_EQ(stored, GetParam().stored);
    EXPECT_EQ(stored.size(), kAntennaNameBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamePadding,
    testing::Values(PaddingCase{"Empty", R"("")", "          "},
                    PaddingCase{"Short", R"("Beam")", "Beam      "},
                    PaddingCase{"LeadingBlanksKept", R"("  Beam")", "  Beam    "},
                    PaddingCase{"TrailingBlanksCount", R"("Beam      ")", "Beam      "},
                    PaddingCase{"TenAscii", R"("0123456789")", "0123456789"},
                    PaddingCase{"ShortNonAscii", R"("Über")", "Über     "},
                    PaddingCase{"TenBytesNonAscii", R"("八木 20m")", "八木 20m"},
                    PaddingCase{"EscapedNonAscii", R"("\u03a9\u03bc")", "Ωμ      "},
                    PaddingCase{"EscapedQuote", R"("\"Q\"")", "\"Q\"       "}),
    [](const testing::TestParamInfo<PaddingCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- refused documents

// A step of a path such as radios[1].bandLimits[3].upperKHz.
struct Step {
    // An empty key marks an array index step, since no object key in these paths is empty.
    QString key; // empty for an array index
    qsizetype index = 0;
};

// "radios[1].bandLimits[3].upperKHz" becomes key radios, index 1, key bandLimits, index 3, key
// upperKHz. Dots only separate steps and add none.
std::vector<Step> Steps(const std::string& path) {
    std::vector<Step> steps;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '.') {
            ++i;
        } else if (path[i] == '[') {
            const std::size_t close = path.find(']', i);
            steps.push_back({QString(), std::stoll(path.substr(i + 1, close - i - 1))});
            i = close + 1;
        } else {
            // On the last key find_first_of returns npos. substr then takes the rest of the path,
            // and i jumps to the end.
            const std::size_t end = path.find_first_of(".[", i);
            steps.push_back({QString::fromStdString(path.substr(i, end - i)), 0});
            i = end == std::string::npos ? path.size() : end;
        }
    }
    return steps;
}

using Change = std::function<QJsonValue(const QJsonValue&)>;

// The value at `steps` replaced by change(value); an undefined result removes it.
QJsonValue Edit(const QJsonValue& node, const std::vector<Step>& steps, std::size_t at,
                const Change& change) {
    // Objects and arrays taken out of a QJsonValue are copies. Each level therefore puts the
    // changed child back into its own copy and returns that copy up the recursion.
    if (at == steps.size())
        return change(node);
    const Step& step = steps[at];
    if (!step.key.isEmpty()) {
        QJsonObject object = node.toObject();
        // A key that is absent gives an undefined value. Passing it to change lets To add a field
        // that was not there, such as date or colour.
        const QJsonValue changed = Edit(object.value(step.key), steps, at + 1, change);
        if (changed.isUndefined())
            object.remove(step.key);
        else
            object.insert(step.key, changed);
        return object;
    }
    QJsonArray array = node.toArray();
    // An index past the end also gives undefined. An index equal to the size appends, which is how
    // antennaNames[8] adds a ninth entry. A removal shifts later entries down.
    const QJsonValue changed = Edit(array.at(step.index), steps, at + 1, change);
    if (changed.isUndefined())
        array.removeAt(step.index);
    else if (step.index == array.size())
        array.append(changed);
    else
        array.replace(step.index, changed);
    return array;
}

// The old value is ignored, so the same Change can replace, add or change the type of a field.
Change To(const QJsonValue& value) {
    return [value](const QJsonValue&) { return value; };
}

// Edit takes an undefined result as removal of the key or array entry.
const Change Removed = [](const QJsonValue&) { return QJsonValue(QJsonValue::Undefined); };

// The full station's document with one change.
std::function<QByteArray()> Edited(const std::string& path, Change change) {
    // The document is built when the test runs, from a fresh FullStation each time.
    return [path, change] {
        const QJsonDocument doc = QJsonDocument::fromJson(BackupToJson(FullStation()));
        const QJsonValue root = Edit(doc.object(), Steps(path), 0, change);
        // The edited document is reformatted by Qt, so only its content, not BackupToJson's
        // layout, reaches the reader.
        return QJsonDocument(root.toObject()).toJson();
    };
}

// The full station's document with its first `from` replaced.
std::function<QByteArray()> Replaced(const std::string& from, const std::string& to) {
    return [from, to] {
        QByteArray json = BackupToJson(FullStation());
        const qsizetype at = json.indexOf(ToBytes(from));
        return json.replace(at, static_cast<qsizetype>(from.size()), ToBytes(to));
    };
}

// The text is passed to the reader verbatim, for documents that are not a backup object at all.
std::function<QByteArray()> Raw(const std::string& text) {
    return [text] { return ToBytes(text); };
}

struct RefusalCase {
    const char* name;
    std::function<QByteArray()> document;
    std::string error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refused : public testing::TestWithParam<RefusalCase> {};

// The error must match exactly: the field's path in the same syntax Steps reads, a colon, then
// what is wrong.
TEST_P(Refused, WithTheFieldNamed) {
    const BackupParseResult read = BackupFromJson(GetParam().document());
    EXPECT_FALSE(read.backup);
    EXPECT_EQ(read.error, GetParam().error);
}

QJsonArray Numbers(std::initializer_list<int> values) {
    QJsonArray a;
    for (int v : values)
        a.append(v);
    return a;
}

const QJsonValue Null(QJsonValue::Null);

// Paths index array positions, so radios[3] is the fourth entry, while radio numbers run 1 to 4.
// RadioTwice sets radios[3] to 2 and is reported against radios[1], which already holds 2. The
// cases pin the ranges: type 0 to 12, baud 0 to 6, aux 0 to 4, switch address 1 to 7, name
// antennas 1 to 8, default antennas 0 to 8, relays 1 to 16, limits 0 to 65535. 1e300 is printed as
// 1e+300. Name length is counted in UTF-8 bytes: "Ωμέγα 40m" is nine characters but fourteen
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Documents, Refused,
    testing::Values(
        // The document as a whole.
        RefusalCase{"NotAnObject", Raw("[1, 2]"),
                    "not a backup: the document is not a JSON object"},
        RefusalCase{"FormatMissing", Edited("format", Removed),
                    "format: missing; this is not a tq6config-backup file"},
        RefusalCase{"FormatOther", Edited("format", To("tq6config-settings")),
                    R"(format: "tq6config-settings" is not "tq6config-backup")"},
        RefusalCase{"FormatNotText", Edited("format", To(1)),
                    "format: expected text, found a number"},
        RefusalCase{"VersionMissing", Edited("version", Removed), "version: missing"},
        RefusalCase{"VersionUnknown", Edited("version", To(3)),
                    "version: 3 is not a version this tool reads; it reads versions 1 and 2"},
        RefusalCase{"VersionNotNumber", Edited("version", To("1")),
                    "version: expected a whole number, found text"},
        RefusalCase{"VersionFraction", Edited("version", To(1.5)),
                    "version: 1.5 is not a whole number"},
        RefusalCase{"UnknownTopField", Edited("date", To("2024-05-01")),
                    "date: unknown field; known here: format, version, radios, firmware"},
        RefusalCase{"FirmwareNotText", Edited("firmware", To(214)),
                    "firmware: expected text, found a number"},
        RefusalCase{"FirmwareNull", Edited("firmware", To(Null)),
                    "firmware: expected text, found null"},

        // The radios.
        RefusalCase{"RadiosMissing", Edited("radios", Removed), "radios: missing"},
        RefusalCase{"RadiosNotArray", Edited("radios", To(QJsonObject())),
                    "radios: expected an array, found an object"},
        RefusalCase{"RadiosEmpty", Edited("radios", To(QJsonArray())),
                    "radios: empty; a backup holds at least one radio"},
        RefusalCase{"RadioNotObject", Edited("radios[1]", To(2)),
                    "radios[1]: expected an object, found a number"},
        RefusalCase{"RadioUnknownField", Edited("radios[1].name", To("IC-7300")),
                    "radios[1].name: unknown field; known here: radio, setup, antennaNames, "
                    "defaultAntennas, relays, bandLimits"},
        RefusalCase{"RadioNumberMissing", Edited("radios[0].radio", Removed),
                    "radios[0].radio: missing"},
        RefusalCase{"RadioZero", Edited("radios[0].radio", To(0)), "radios[0].radio: 0 is below 1"},
        RefusalCase{"RadioFive", Edited("radios[3].radio", To(5)), "radios[3].radio: 5 is over 4"},
        RefusalCase{"RadioNotNumber", Edited("radios[0].radio", To("1")),
                    "radios[0].radio: expected a whole number, found text"},
        RefusalCase{"RadioTwice", Edited("radios[3].radio", To(2)),
                    "radios[3].radio: radio 2 is already at radios[1]"},

        // The radio setup.
        RefusalCase{"SetupMissing", Edited("radios[2].setup", Removed), "radios[2].setup: missing"},
        RefusalCase{"SetupNotObject", Edited("radios[2].setup", To(QJsonArray())),
                    "radios[2].setup: expected an object, found an array"},
        RefusalCase{"SetupFieldMissing", Edited("radios[2].setup.switchAddress", Removed),
                    "radios[2].setup.switchAddress: missing"},
        RefusalCase{"SetupUnknownField", Edited("radios[2].setup.colour", To("red")),
                    "radios[2].setup.colour: unknown field; known here: type, baud, civAddress, "
                    "polling, timeout, autoBandChange, controlCenterMode, aux, switchAddress, "
                    "typeName, baudRate, auxName"},
        RefusalCase{"TypeOver", Edited("radios[0].setup.type", To(13)),
                    "radios[0].setup.type: 13 is over 12"},
        RefusalCase{"TypeNegative", Edited("radios[0].setup.type", To(-1)),
                    "radios[0].setup.type: -1 is below 0"},
        RefusalCase{"TypeFraction", Edited("radios[0].setup.type", To(3.5)),
                    "radios[0].setup.type: 3.5 is not a whole number"},
        RefusalCase{"TypeNull", Edited("radios[0].setup.type", To(Null)),
                    "radios[0].setup.type: expected a whole number, found null"},
        RefusalCase{"TypeNameNotText", Edited("radios[0].setup.typeName", To(2)),
                    "radios[0].setup.typeName: expected text, found a number"},
        RefusalCase{"BaudOver", Edited("radios[1].setup.baud", To(7)),
                    "radios[1].setup.baud: 7 is over 6"},
        RefusalCase{"BaudRateNotNumber", Edited("radios[1].setup.baudRate", To("9600")),
                    "radios[1].setup.baudRate: expected a number, found text"},
        RefusalCase{"CivOneDigit", Edited("radios[1].setup.civAddress", To("9")),
                    R"(radios[1].setup.civAddress: "9" is not two hexadecimal digits)"},
        RefusalCase{"CivNotHex", Edited("radios[1].setup.civAddress", To("9G")),
                    R"(radios[1].setup.civAddress: "9G" is not two hexadecimal digits)"},
        RefusalCase{"CivPrefixed", Edited("radios[1].setup.civAddress", To("0x94")),
                    R"(radios[1].setup.civAddress: "0x94" is not two hexadecimal digits)"},
        RefusalCase{"CivNumber", Edited("radios[1].setup.civAddress", To(94)),
                    "radios[1].setup.civAddress: expected text, found a number"},
        RefusalCase{"FlagNumber", Edited("radios[1].setup.polling", To(1)),
                    "radios[1].setup.polling: expected true or false, found a number"},
        RefusalCase{"FlagText", Edited("radios[1].setup.controlCenterMode", To("true")),
                    "radios[1].setup.controlCenterMode: expected true or false, found text"},
        RefusalCase{"AuxOver", Edited("radios[1].setup.aux", To(5)),
                    "radios[1].setup.aux: 5 is over 4"},
        RefusalCase{"AuxNameNotText", Edited("radios[1].setup.auxName", To(false)),
                    "radios[1].setup.auxName: expected text, found true or false"},
        RefusalCase{"SwitchZero", Edited("radios[1].setup.switchAddress", To(0)),
                    "radios[1].setup.switchAddress: 0 is below 1"},
        RefusalCase{"SwitchOver", Edited("radios[1].setup.switchAddress", To(8)),
                    "radios[1].setup.switchAddress: 8 is over 7"},

        // Antenna names.
        RefusalCase{"NamesMissing", Edited("radios[0].antennaNames", Removed),
                    "radios[0].antennaNames: missing"},
        RefusalCase{"NamesNotArray", Edited("radios[0].antennaNames", To("Beam")),
                    "radios[0].antennaNames: expected an array, found text"},
        RefusalCase{"NamesTooFew", Edited("radios[0].antennaNames[7]", Removed),
                    "radios[0].antennaNames: 7 entries; needs 8, one per antenna"},
        RefusalCase{
            "NamesTooMany",
            Edited("radios[0].antennaNames[8]", To(QJsonObject{{"antenna", 9}, {"name", "Extra"}})),
            "radios[0].antennaNames: 9 entries; needs 8, one per antenna"},
        RefusalCase{"NameEntryNotObject", Edited("radios[0].antennaNames[3]", To("Beam")),
                    "radios[0].antennaNames[3]: expected an object, found text"},
        RefusalCase{"AntennaNumberMissing", Edited("radios[0].antennaNames[3].antenna", Removed),
                    "radios[0].antennaNames[3].antenna: missing"},
        RefusalCase{"AntennaNumberZero", Edited("radios[0].antennaNames[3].antenna", To(0)),
                    "radios[0].antennaNames[3].antenna: 0 is below 1"},
        RefusalCase{"AntennaNumberOver", Edited("radios[0].antennaNames[3].antenna", To(9)),
                    "radios[0].antennaNames[3].antenna: 9 is over 8"},
        RefusalCase{"AntennaNumberTwice", Edited("radios[0].antennaNames[5].antenna", To(2)),
                    "radios[0].antennaNames[5].antenna: antenna 2 is already at "
                    "radios[0].antennaNames[1]"},
        RefusalCase{"NameEntryUnknownField", Edited("radios[0].antennaNames[5].label", To("x")),
                    "radios[0].antennaNames[5].label: unknown field; known here: antenna, name"},
        RefusalCase{"NameMissing", Edited("radios[0].antennaNames[5].name", Removed),
                    "radios[0].antennaNames[5].name: missing"},
        RefusalCase{"NameNotText", Edited("radios[0].antennaNames[5].name", To(7)),
                    "radios[0].antennaNames[5].name: expected text, found a number"},
        RefusalCase{"NameElevenAscii", Edited("radios[3].antennaNames[2].name", To("Beam 20m NE")),
                    R"(radios[3].antennaNames[2].name: "Beam 20m NE" is 11 bytes in UTF-8; )"
                    "the controller keeps at most 10"},
        RefusalCase{"NameFitsInCharactersNotBytes",
                    Edited("radios[3].antennaNames[2].name", To(QString::fromUtf8("Ωμέγα 40m"))),
                    R"(radios[3].antennaNames[2].name: "Ωμέγα 40m" is 14 bytes in UTF-8; )"
                    "the controller keeps at most 10"},
        RefusalCase{"NameLineBreak", Edited("radios[3].antennaNames[2].name", To("Beam\nNE")),
                    "radios[3].antennaNames[2].name: holds the control character U+000A; a "
                    "name is one line"},
        RefusalCase{"NameTab", Edited("radios[3].antennaNames[2].name", To("Beam\tNE")),
                    "radios[3].antennaNames[2].name: holds the control character U+0009; a "
                    "name is one line"},
        RefusalCase{"NameNul", Replaced(R"("name": ")", R"("name": "\u0000)"),
                    "radios[0].antennaNames[0].name: holds the control character U+0000; a "
                    "name is one line"},
        RefusalCase{"NameDelete", Edited("radios[3].antennaNames[2].name", To("Beam\x7f")),
                    "radios[3].antennaNames[2].name: holds the control character U+007F; a "
                    "name is one line"},
        RefusalCase{"NameLoneSurrogate", Replaced(R"("name": ")", R"("name": "\ud83d)"),
                    "radios[0].antennaNames[0].name: not valid Unicode (half of a surrogate "
                    "pair)"},

        // Default antennas.
        RefusalCase{"DefaultsMissing", Edited("radios[1].defaultAntennas", Removed),
                    "radios[1].defaultAntennas: missing"},
        RefusalCase{"DefaultsTooFew", Edited("radios[1].defaultAntennas[0]", Removed),
                    "radios[1].defaultAntennas: 11 entries; needs 12, one per band"},
        RefusalCase{"DefaultBandZero", Edited("radios[1].defaultAntennas[4].band", To(0)),
                    "radios[1].defaultAntennas[4].band: 0 is below 1"},
        RefusalCase{"DefaultBandOver", Edited("radios[1].defaultAntennas[4].band", To(13)),
                    "radios[1].defaultAntennas[4].band: 13 is over 12"},
        RefusalCase{"DefaultBandTwice", Edited("radios[1].defaultAntennas[4].band", To(3)),
                    "radios[1].defaultAntennas[4].band: band 3 is already at "
                    "radios[1].defaultAntennas[2]"},
        RefusalCase{"DefaultAntennaOver", Edited("radios[1].defaultAntennas[4].antenna", To(9)),
                    "radios[1].defaultAntennas[4].antenna: 9 is over 8"},
        RefusalCase{"DefaultAntennaNegative",
                    Edited("radios[1].defaultAntennas[4].antenna", To(-1)),
                    "radios[1].defaultAntennas[4].antenna: -1 is below 0"},
        RefusalCase{"DefaultAntennaMissing",
                    Edited("radios[1].defaultAntennas[4].antenna", Removed),
                    "radios[1].defaultAntennas[4].antenna: missing"},
        RefusalCase{"DefaultAntennaNameNotText",
                    Edited("radios[1].defaultAntennas[4].antennaName", To(Null)),
                    "radios[1].defaultAntennas[4].antennaName: expected text, found null"},
        RefusalCase{"DefaultBandNameNotText",
                    Edited("radios[1].defaultAntennas[4].bandName", To(40)),
                    "radios[1].defaultAntennas[4].bandName: expected text, found a number"},
        RefusalCase{"DefaultUnknownField", Edited("radios[1].defaultAntennas[4].relays", To(1)),
                    "radios[1].defaultAntennas[4].relays: unknown field; known here: band, "
                    "antenna, bandName, antennaName"},

        // Relay patterns.
        RefusalCase{"RelaysTooMany",
                    Edited("radios[2].relays[12]", To(QJsonObject{{"band", 13}, {"relays", 1}})),
                    "radios[2].relays: 13 entries; needs 12, one per band"},
        RefusalCase{"RelayBandTwice", Edited("radios[2].relays[11].band", To(1)),
                    "radios[2].relays[11].band: band 1 is already at radios[2].relays[0]"},
        RefusalCase{"RelaySetMissing", Edited("radios[2].relays[3].relays", Removed),
                    "radios[2].relays[3].relays: missing"},
        RefusalCase{"RelaySetNotArray", Edited("radios[2].relays[3].relays", To(0x8001)),
                    "radios[2].relays[3].relays: expected an array, found a number"},
        RefusalCase{"RelayZero", Edited("radios[2].relays[3].relays", To(Numbers({1, 0}))),
                    "radios[2].relays[3].relays[1]: 0 is below 1"},
        RefusalCase{"RelayOver", Edited("radios[2].relays[3].relays", To(Numbers({17}))),
                    "radios[2].relays[3].relays[0]: 17 is over 16"},
        RefusalCase{"RelayTwice", Edited("radios[2].relays[3].relays", To(Numbers({4, 9, 4}))),
                    "radios[2].relays[3].relays[2]: relay 4 is already at "
                    "radios[2].relays[3].relays[0]"},
        RefusalCase{"RelayFraction", Edited("radios[2].relays[3].relays", To(QJsonArray{2, 2.5})),
                    "radios[2].relays[3].relays[1]: 2.5 is not a whole number"},
        RefusalCase{"RelayText", Edited("radios[2].relays[3].relays", To(QJsonArray{"3"})),
                    "radios[2].relays[3].relays[0]: expected a whole number, found text"},

        // Band limits.
        RefusalCase{"LimitsMissing", Edited("radios[1].bandLimits", Removed),
                    "radios[1].bandLimits: missing"},
        RefusalCase{"LimitsEmpty", Edited("radios[1].bandLimits", To(QJsonArray())),
                    "radios[1].bandLimits: 0 entries; needs 12, one per band"},
        RefusalCase{"LimitOver", Edited("radios[1].bandLimits[3].upperKHz", To(70000)),
                    "radios[1].bandLimits[3].upperKHz: 70000 is over 65535"},
        RefusalCase{"LimitJustOver", Edited("radios[1].bandLimits[3].upperKHz", To(65536)),
                    "radios[1].bandLimits[3].upperKHz: 65536 is over 65535"},
        RefusalCase{"LimitNegative", Edited("radios[1].bandLimits[3].upperKHz", To(-7000)),
                    "radios[1].bandLimits[3].upperKHz: -7000 is below 0"},
        RefusalCase{"LimitFraction", Edited("radios[1].bandLimits[3].upperKHz", To(7000.5)),
                    "radios[1].bandLimits[3].upperKHz: 7000.5 is not a whole number"},
        RefusalCase{"LimitHuge", Edited("radios[1].bandLimits[3].upperKHz", To(1e300)),
                    "radios[1].bandLimits[3].upperKHz: 1e+300 is over 65535"},
        RefusalCase{"LimitMissing", Edited("radios[1].bandLimits[3].upperKHz", Removed),
                    "radios[1].bandLimits[3].upperKHz: missing"},
        RefusalCase{"LimitBandOver", Edited("radios[1].bandLimits[3].band", To(99)),
                    "radios[1].bandLimits[3].band: 99 is over 12"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The texts are empty, unclosed, with a trailing comma, with text after the object, and with an
// invalid UTF-8 byte inside a string. Each error must start "not JSON: " and give a byte position.
TEST(BackupFromJson, RefusesWhatIsNotJson) {
    for (const char* text : {"", "{", "{\"format\": \"tq6config-backup\",}", "{} trailing",
                             "{\"format\": \"tq6config-backup\xff\"}"}) {
        const BackupParseResult read = BackupFromJson(QByteArray(text));
        EXPECT_FALSE(read.backup) << text;
        EXPECT_THAT(read.error, testing::StartsWith("not JSON: ")) << text;
        EXPECT_THAT(read.error, testing::HasSubstr(" at byte ")) << text;
    }
}

TEST(BackupFromJson, TakesEitherCaseOfCivDigits) {
    // The writer uses upper-case digits, but a lower-case "a0" must read as 0xA0.
    const QByteArray json = Edited("radios[0].setup.civAddress", To("a0"))();
    const BackupParseResult read = BackupFromJson(json);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(read.backup->radios[0].setup.civ, 0xA0);
}

// Radios one and four are swapped before writing, yet the read backup equals FullStation, so the
// reader sorts radios by number.
TEST(BackupFromJson, PutsRadiosInAscendingOrder) {
    StationBackup b = FullStation();
    std::swap(b.radios[0], b.radios[3]);
    const BackupParseResult read = BackupFromJson(BackupToJson(b));
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(*read.backup, FullStation());
}

TEST(BackupFromJson, IgnoresWhatTheNamesForPeopleSay) {
    QByteArray json = BackupToJson(FullStation());
    // Every name for people is changed. baudRate 9600 becomes 19600, for example, yet the backup
    // read is unchanged, so these fields are only type-checked and their values come from type,
    // baud, aux and the numbers.
    json.replace("\"typeName\": \"", "\"typeName\": \"not ");
    json.replace("\"bandName\": \"", "\"bandName\": \"x");
    json.replace("\"baudRate\": ", "\"baudRate\": 1");
    json.replace("\"antennaName\": \"", "\"antennaName\": \"y");
    json.replace("\"auxName\": \"", "\"auxName\": \"z");
    const BackupParseResult read = BackupFromJson(json);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(*read.backup, FullStation());
}

// ---------------------------------------------------------------- names of any bytes

// Names as a controller may hold them, none of them clean text: each comes back byte for byte,
// the file says so in version 2 with the exact bytes beside a readable name.
struct ExactCase {
    // The readable name shows each control character as its Unicode control picture, such as ␛, ␀,
    // ␡, ␍ and ␊. Bytes that are not UTF-8, such as a cut lead byte or a C1 pair, become U+FFFD.
    const char* name;
    std::string stored;   // ten bytes
    std::string readable; // the "name" written beside the bytes
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactName : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactName, ComesBackByteForByte) {
    StationBackup b = FullStation();
    // Antenna 6 of the third radio gets the raw bytes, and CheckBackup must still accept them
    // because they go out as hex.
    b.radios[2].antennaNames[5] = GetParam().stored;
    ASSERT_EQ(GetParam().stored.size(), kAntennaNameBytes);
    EXPECT_EQ(CheckBackup(b), "");
    const QByteArray json = BackupToJson(b);
    EXPECT_THAT(Text(json), testing::HasSubstr("\"version\": 2,"));
    // The hex of all ten stored bytes, in ToHex's form, sits beside the readable name in the same
    // entry.
    EXPECT_THAT(Text(json),
                testing::HasSubstr(
                    R"({"antenna": 6, "name": ")" + GetParam().readable + R"(", "hex": ")" +
                    ToHex(Bytes(GetParam().stored.begin(), GetParam().stored.end())) + R"("})"));
    // Nothing in the file is a raw control character: it can be shown on a terminal.
    for (const char c : json)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    const BackupParseResult read = BackupFromJson(json);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(*read.backup, b);
    // Writing what was read gives the same bytes again, hex field included.
    EXPECT_EQ(BackupToJson(*read.backup), json);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExactName,
    testing::Values(ExactCase{"TerminalTitle", "\x1b]0;pwn\x07\x1b[", "␛]0;pwn␇␛["},
                    ExactCase{"NotUtf8", "Beam\xff\xfe\x80 20", "Beam\uFFFD\uFFFD\uFFFD 20"},
                    ExactCase{"CutCharacter", "Ωμέγ\xCE ", "Ωμέγ\uFFFD "},
                    ExactCase{"Nul", std::string("A\0B\0\0\0\0\0\0\0", 10), "A␀B␀␀␀␀␀␀␀"},
                    ExactCase{"DeleteAndC1",
                              "X\x7f\xc2\x9b"
                              "123456",
                              "X␡\uFFFD123456"},
                    ExactCase{"LineBreakAndQuote", "\"a\"\r\n\\bcde", "\\\"a\\\"␍␊\\\\bcde"}),
    [](const testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

TEST(ExactName, OlderBackupsAndCleanNamesStayVersionOne) {
    const QByteArray json = BackupToJson(FullStation());
    // With only clean names and text firmware, the file stays version 1 and no hex field appears.
    EXPECT_THAT(Text(json), testing::HasSubstr("\"version\": 1,"));
    EXPECT_THAT(Text(json), testing::Not(testing::HasSubstr("hex")));
}

TEST(ExactName, FirmwareOfAnyBytesComesBack) {
    StationBackup b = FullStation();
    b.firmwareVersion = "v2\xff\x1b[2J";
    const QByteArray json = BackupToJson(b);
    // Each of the seven firmware bytes becomes two upper-case digits: 'v' is 76, 0xFF is FF, and
    // 'J' is 4A.
    EXPECT_THAT(Text(json), testing::HasSubstr("\"firmwareHex\": \"7632FF1B5B324A\""));
    const BackupParseResult read = BackupFromJson(json);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(*read.backup, b);
}

// A version 2 document of the full station with one name given by its bytes.
std::function<QByteArray()> WithHex(const std::string& entry) {
    return [entry] {
        QByteArray json = BackupToJson(FullStation());
        // The version is raised to 2, the only version in which hex is allowed.
        json.replace("\"version\": 1", "\"version\": 2");
        const QByteArray from = R"({"antenna": 6, "name": ")";
        const qsizetype at = json.indexOf(from);
        // Name entries sit on one line with no nested braces, so the first '}' after the match
        // ends the entry for antenna 6 of the first radio.
        const qsizetype end = json.indexOf('}', at);
        return json.replace(at, end + 1 - at, ToBytes(entry));
    };
}

TEST(ExactName, BytesGivenShortAreFilledWithBlanks) {
    // "1b41" is two bytes. The reader pads them with eight blanks to ten and takes lower-case hex
    // digits.
    const BackupParseResult read = BackupFromJson(WithHex(R"({"antenna": 6, "hex": "1b41"})")());
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(read.backup->radios[0].antennaNames[5], "\x1b"
                                                      "A        ");
}

struct ExactRefusal {
    const char* name;
    std::function<QByteArray()> document;
    std::string error;
};

void PrintTo(const ExactRefusal& c, std::ostream* os) {
    *os << c.name;
}

class ExactNameRefused : public testing::TestWithParam<ExactRefusal> {};

TEST_P(ExactNameRefused, WithTheFieldNamed) {
    const BackupParseResult read = BackupFromJson(GetParam().document());
    EXPECT_FALSE(read.backup);
    EXPECT_EQ(read.error, GetParam().error);
}

// Hex is refused in version 1. Digits are counted as characters, so "41 42" counts as 5. The bad
// character in "0x41" is reported at position 1, counted from 0. A name given beside hex must
// equal the readable form of the padded bytes, here ␛A and eight blanks. A control character
// written as name text is refused even in version 2, so raw bytes enter only through hex.
INSTANTIATE_TEST_SUITE_P(
    Documents, ExactNameRefused,
    testing::Values(
        ExactRefusal{
            "HexInVersionOne",
            Replaced(R"({"antenna": 6, "name": ")", R"({"antenna": 6, "hex": "41", "name": ")"),
            "radios[0].antennaNames[5].hex: unknown field; known here: antenna, name"},
        ExactRefusal{"NeitherNameNorHex", WithHex(R"({"antenna": 6})"),
                     "radios[0].antennaNames[5].name: missing"},
        ExactRefusal{"HexOddDigits", WithHex(R"({"antenna": 6, "hex": "414"})"),
                     "radios[0].antennaNames[5].hex: 3 hexadecimal digits; each byte takes two, "
                     "nothing between them"},
        ExactRefusal{"HexNotDigits", WithHex(R"({"antenna": 6, "hex": "41 42"})"),
                     "radios[0].antennaNames[5].hex: 5 hexadecimal digits; each byte takes two, "
                     "nothing between them"},
        ExactRefusal{"HexWithPrefix", WithHex(R"({"antenna": 6, "hex": "0x41"})"),
                     "radios[0].antennaNames[5].hex: not hexadecimal digits at character 1"},
        ExactRefusal{"HexTooLong", WithHex(R"({"antenna": 6, "hex": "4142434445464748494A4B"})"),
                     "radios[0].antennaNames[5].hex: 11 bytes; the controller keeps at most 10"},
        ExactRefusal{"HexNotText", WithHex(R"({"antenna": 6, "hex": 41})"),
                     "radios[0].antennaNames[5].hex: expected text, found a number"},
        ExactRefusal{"NameEditedBesideHex",
                     WithHex(R"({"antenna": 6, "name": "Yagi", "hex": "1B41"})"),
                     "radios[0].antennaNames[5].name: \"Yagi\" is not the name of the bytes in "
                     "hex, \"␛A        \"; change hex, or leave hex out to use the name as "
                     "written"},
        ExactRefusal{"ControlCharacterAsText", WithHex(R"({"antenna": 6, "name": "\u001b]0;x"})"),
                     "radios[0].antennaNames[5].name: holds the control character U+001B; a name "
                     "is one line"}),
    [](const testing::TestParamInfo<ExactRefusal>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- checking before writing

struct CheckCase {
    const char* name;
    // Each change is applied to a fresh copy of FullStation.
    std::function<void(StationBackup&)> change;
    std::string problem;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class Checked : public testing::TestWithParam<CheckCase> {};

TEST_P(Checked, NamesWhatWouldNotComeBack) {
    StationBackup b = FullStation();
    GetParam().change(b);
    // An empty string means CheckBackup found nothing that would fail to come back equal.
    EXPECT_EQ(CheckBackup(b), GetParam().problem);
}

// An unpadded name is refused because the reader would return it padded. Names and firmware that
// are not clean text pass because they go out as hex. Out-of-order radios are refused because the
// reader sorts them.
INSTANTIATE_TEST_SUITE_P(
    Backups, Checked,
    testing::Values(
        CheckCase{"Valid", [](StationBackup&) {}, ""},
        CheckCase{"NameNotPadded", [](StationBackup& b) { b.radios[1].antennaNames[4] = "Beam"; },
                  "radios[1].antennaNames[4].name: 4 bytes; the controller keeps exactly 10"},
        // Whatever bytes the controller holds come back: as exact bytes beside the text.
        CheckCase{"NameNotUtf8KeptExactly",
                  [](StationBackup& b) { b.radios[1].antennaNames[4] = "Beam\xff\xff    "; }, ""},
        CheckCase{"NameWithControlCharacterKeptExactly",
                  [](StationBackup& b) { b.radios[1].antennaNames[4] = "Beam\r     "; }, ""},
        CheckCase{"FirmwareNotUtf8KeptExactly",
                  [](StationBackup& b) { b.firmwareVersion = "2.1\x80"; }, ""},
        CheckCase{"NoRadios", [](StationBackup& b) { b.radios.clear(); },
                  "radios: empty; a backup holds at least one radio"},
        CheckCase{"RadiosOutOfOrder", [](StationBackup& b) { std::swap(b.radios[1], b.radios[2]); },
                  "radios[2].radio: 2 comes after 3; radios go in ascending order"},
        CheckCase{"RadioTwice", [](StationBackup& b) { b.radios[2].radio = 2; },
                  "radios[2].radio: radio 2 is already at radios[1]"},
        CheckCase{"TypedTextInTheTypeList", [](StationBackup& b) { b.radios[0].setup.type = -1; },
                  "radios[0].setup.type: -1 is below 0"},
        CheckCase{"AntennaOutOfRange",
                  [](StationBackup& b) { b.radios[3].defaultAntennas[11] = 9; },
                  "radios[3].defaultAntennas[11].antenna: 9 is over 8"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- for a terminal

TEST(DescribeBackup, ShowsOneRadioReadably) {
    RadioBackup r = StationRadio();
    // civ 0xFF is shown as auto-detect. 0x0100 has only bit 8 set, relay 9. 0xC000 has bits 14 and
    // 15, relays 15 and 16.
    r.setup.civ = 0xFF;
    r.relayPatterns[9] = 0x0100;
    r.relayPatterns[11] = 0xC000;
    const StationBackup b{"2.14", {r}};
    // Names for radio 2's relays 1 and 16; radio 1's names are not this radio's.
    const RelayNames names{{1, {{3, "Wrong radio"}}}, {2, {{1, "Amp"}, {16, "Tuner"}, {9, ""}}}};

    // Names are shown without their padding. A blank name shows as (blank) in the list and as
    // Antenna 7 among the defaults. Band labels are padded after the colon so values line up. A
    // named relay is followed by its name in parentheses, while relay 9's empty name adds nothing.
    EXPECT_EQ(DescribeBackup(b, names), R"(Firmware: 2.14

Radio 2
  Radio setup
    Type:                Icom
    Baud rate:           9600
    CI-V address:        FF (auto-detect)
    Polling:             on
    Timeout:             off
    Auto band change:    on
    Control center mode: off
    Aux RS-232:          Kenwood (FA)
    Switch address:      3
  Antenna names
    1: Yagi 20m
    2: Dipole
    3: Vertical
    4: Loop
    5: Beverage
    6: Ωμέγα
    7: (blank)
    8: Dummy
  Default antennas
    160M: 2 (Dipole)
    80M:  2 (Dipole)
    75M:  2 (Dipole)
    60M:  3 (Vertical)
    40M:  1 (Yagi 20m)
    30M:  1 (Yagi 20m)
    20M:  1 (Yagi 20m)
    17M:  1 (Yagi 20m)
    15M:  1 (Yagi 20m)
    12M:  1 (Yagi 20m)
    10M:  7 (Antenna 7)
    6M:   No Antenna
  Relay patterns
    160M: 1 (Amp)
    80M:  2
    75M:  2
    60M:  3
    40M:  1 (Amp), 3, 16 (Tuner)
    30M:  none
    20M:  none
    17M:  none
    15M:  none
    12M:  9
    10M:  none
    6M:   15, 16 (Tuner)
  Band limits
    160M: 2000 kHz
    80M:  4000 kHz
    75M:  4000 kHz
    60M:  5450 kHz
    40M:  7300 kHz
    30M:  10150 kHz
    20M:  14350 kHz
    17M:  18168 kHz
    15M:  21450 kHz
    12M:  24990 kHz
    10M:  29700 kHz
    6M:   54000 kHz
)");
}

TEST(DescribeBackup, SaysWhatItCannotName) {
    RadioBackup r;
    // Values outside the known lists are shown as unknown with the number. The default radio is
    // shown as Radio 1, and relay names can be left out of the call.
    r.setup.type = 13;
    r.setup.baud = -1;
    r.setup.aux = 5;
    r.defaultAntennas[0] = 9;
    const StationBackup b{std::nullopt, {r}};
    const std::string text = DescribeBackup(b);
    // A missing firmware version is shown as "not recorded", not left out.
    EXPECT_THAT(text, testing::StartsWith("Firmware: not recorded\n\nRadio 1\n"));
    EXPECT_THAT(text, testing::HasSubstr("    Type:                unknown (13)\n"));
    EXPECT_THAT(text, testing::HasSubstr("    Baud rate:           unknown (-1)\n"));
    EXPECT_THAT(text, testing::HasSubstr("    Aux RS-232:          unknown (5)\n"));
    EXPECT_THAT(text, testing::HasSubstr("    160M: unknown (9)\n"));
}

} // namespace
