/*
 * Writes a station backup as JSON, reads it back with Qt's JSON parser, checks a backup before it
 * is written, and describes one as readable text. Both writing and reading walk the section table:
 * each radio is a block holding its number and one member per section, and each section converts
 * its own member. The version written is the first one unless the firmware text or some antenna
 * name is not text, in which case it is the exact-bytes version. Reading checks the format and
 * version first, then the members; a read that fails ends in a Refusal, which BackupFromJson turns
 * into an error message. CheckBackup writes the backup, reads it back and compares the two.
 */
#include "Backup.h"

#include "AntennaCodec.h"
#include "BackupJson.h"
#include "RelayCodec.h"
#include "Sections.h"
#include "Tables.h"
#include "TerminalText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tq6 {

// These asserts tie the name tables and array sizes to the counts, so a mismatch fails to compile.
static_assert(RadioTypeNames.size() == kRadioTypeCount);
static_assert(BaudRates.size() == kBaudRateCount);
static_assert(AuxModeNames.size() == kAuxModeCount);
static_assert(std::tuple_size_v<decltype(RadioBackup::antennaNames)> == kAntennaCount);
static_assert(std::tuple_size_v<decltype(RadioBackup::defaultAntennas)> == kBandCount);
static_assert(kRelayCount == 16);

// The file as a whole lives here: its header, versions, radios and checks. Each section's own
// member and readable text live in its own file (SetupSection.cpp, NamesSection.cpp, ...), which
// the section table refers to; the pieces they share are in BackupJson.h.

using namespace backupjson;

namespace {

constexpr std::string_view kFormat = "tq6config-backup";

// True when the bytes survive a trip through QString unchanged, that is, are UTF-8.
bool IsUtf8(const std::string& s) {
    // QString replaces bytes that are not UTF-8 with U+FFFD, so a lone 0xFF comes back as EF BF BD
    // and the comparison fails.
    const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool FirmwareIsText(const std::string& firmware) {
    return IsUtf8(firmware);
}

// A single firmware text or antenna name that is not text makes the whole file use the exact-bytes
// version.
bool NeedsExactBytes(const StationBackup& b) {
    if (b.firmwareVersion && !FirmwareIsText(*b.firmwareVersion))
        return true;
    for (const RadioBackup& r : b.radios)
        for (const std::string& name : r.antennaNames)
            if (!NameIsText(name))
                return true;
    return false;
}

// Sections are written at level + 1, which nests them one step deeper than the radio's block.
std::string RadioJson(const RadioBackup& r, int level) {
    Members m{Member("radio", std::to_string(r.radio))};
    for (const SectionRow& section : Sections())
        m.push_back(Member(section.jsonName, section.toJson(r, level + 1)));
    return Block('{', m, '}', level);
}

// The radio number is read first and must lie in 1 to kRadioCount; each section then reads its own
// member and is given the file's version.
RadioBackup ReadRadio(const QJsonValue& v, const std::string& path, int version) {
    std::vector<std::string_view> members{"radio"};
    for (const SectionRow& section : Sections())
        members.push_back(section.jsonName);
    const Fields f(v, path, members, {});
    RadioBackup r;
    r.radio = ReadInt(f["radio"], f.path("radio"), 1, kRadioCount);
    for (const SectionRow& section : Sections())
        section.fromJson(f[section.jsonName], f.path(section.jsonName), version, r);
    return r;
}

StationBackup ReadBackup(const QByteArray& json) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // A parse failure reports Qt's message together with the byte offset where parsing stopped.
    if (parse.error != QJsonParseError::NoError)
        Refuse({}, Cat("not JSON: ", ToStd(parse.errorString()), " at byte ",
                       std::to_string(parse.offset)));
    if (!doc.isObject())
        Refuse({}, Str("not a backup: the document is not a JSON object"));
    const QJsonObject root = doc.object();

    // Format and version first: for some other file they say more than any field would.
    const QJsonValue format = root.value(QLatin1StringView("format"));
    if (format.isUndefined())
        Refuse("format", Cat("missing; this is not a ", kFormat, " file"));
    const std::string formatText = ToStd(ReadText(format, "format"));
    if (formatText != kFormat)
        Refuse("format", Cat(Quote(formatText), " is not ", Quote(Str(kFormat))));
    const QJsonValue version = root.value(QLatin1StringView("version"));
    if (version.isUndefined())
        Refuse("version", Str("missing"));
    // A version outside kFirstVersion to kExactBytesVersion is refused before any radio is read.
    const double versionNumber = ReadWholeNumber(version, "version");
    if (versionNumber < kFirstVersion || versionNumber > kExactBytesVersion)
        Refuse("version",
               NumberText(versionNumber) + " is not a version this tool reads; it reads versions " +
                   std::to_string(kFirstVersion) + " and " + std::to_string(kExactBytesVersion));
    const int versionRead = static_cast<int>(versionNumber);

    // The member firmwareHex is listed only for files of the exact-bytes version.
    const Fields f =
        versionRead >= kExactBytesVersion
            ? Fields(root, {}, {"format", "version", "radios"}, {"firmware", "firmwareHex"})
            : Fields(root, {}, {"format", "version", "radios"}, {"firmware"});
    StationBackup b;
    if (!f["firmware"].isUndefined())
        b.firmwareVersion = ToStd(ReadText(f["firmware"], "firmware"));
    // The firmware version is not written back to the controller: its exact bytes need no
    // text beside them that agrees.
    if (!f["firmwareHex"].isUndefined())
        b.firmwareVersion = ReadHexBytes(f["firmwareHex"], "firmwareHex", 1024);

    const QJsonValue radios = f["radios"];
    if (!radios.isArray())
        Refuse("radios", Expected("an array", radios));
    const QJsonArray array = radios.toArray();
    if (array.isEmpty())
        Refuse("radios", Str("empty; a backup holds at least one radio"));
    // The array is indexed by radio number (slot 0 is unused), and -1 marks a radio not yet seen.
    // For radios [2, 2], the second one is refused with a pointer to item 0.
    std::array<qsizetype, kRadioCount + 1> seenAt{};
    seenAt.fill(-1);
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::string path = Item("radios", i);
        RadioBackup r = ReadRadio(array[i], path, versionRead);
        auto& seen = seenAt[static_cast<std::size_t>(r.radio)];
        if (seen >= 0)
            Refuse(Child(path, "radio"),
                   Cat("radio ", std::to_string(r.radio), " is already at ", Item("radios", seen)));
        seen = i;
        b.radios.push_back(std::move(r));
    }
    // Radios are sorted after reading, so file order does not matter to the reader.
    std::sort(b.radios.begin(), b.radios.end(),
              [](const RadioBackup& x, const RadioBackup& y) { return x.radio < y.radio; });
    return b;
}

// "label:" padded so that the values after it line up.
std::string Row(int level, std::string_view label, std::size_t width, const std::string& value) {
    // Example: with a width of 14, the label "type" becomes "type:" followed by ten blanks to make
    // up the difference, then one more blank before the value.
    std::string row = Indent(level);
    row += label;
    row += ':';
    row.append(width > label.size() ? width - label.size() : 0, ' ');
    row += ' ';
    row += value;
    row += '\n';
    return row;
}

std::string Heading(const SectionRow& s) {
    std::string h = s.readableName;
    // The first character is shifted from lower to upper case by ASCII arithmetic.
    h[0] = static_cast<char>(h[0] - 'a' + 'A');
    return h;
}

std::string DescribeRadio(const RadioBackup& r, const RelayNames& names) {
    std::string out = Cat("Radio ", std::to_string(r.radio), "\n");
    for (const SectionRow& section : Sections()) {
        out += Indent(1);
        out += Heading(section);
        out += '\n';
        std::vector<ValueLine> lines;
        // The lines of all the section's items are collected first, so that the alignment spans
        // the whole section.
        for (int item = 0; item < section.items; ++item)
            for (ValueLine& line : section.describe(r, item, names))
                lines.push_back(std::move(line));
        // Values line up after the section's longest label.
        std::size_t width = 0;
        for (const ValueLine& line : lines)
            width = std::max(width, line.label.size());
        for (const ValueLine& line : lines)
            out += Row(2, line.label, width, line.value);
    }
    return out;
}

} // namespace

namespace {
// An empty string means the value is in range. Otherwise the message names the bound that was
// crossed; for example, with a range of 0 to 7, a value of 9 gives "over 7".
std::string RangeProblem(std::string_view what, int value, NumberRange range) {
    if (range.contains(value))
        return {};
    return Cat(what, " ", std::to_string(value), value < range.low ? " is below " : " is over ",
               std::to_string(value < range.low ? range.low : range.high));
}
} // namespace

std::string SetupProblem(const RadioSetup& s) {
    // The fields are checked in this order, and only the first problem is returned.
    for (std::string problem :
         {RangeProblem("type", s.type, kRadioTypeRange), RangeProblem("baud", s.baud, kBaudRange),
          RangeProblem("aux", s.aux, kAuxRange),
          RangeProblem("switch address", s.switchAddress, kSwitchRange)})
        if (!problem.empty())
            return problem;
    return {};
}

std::string DefaultAntennaProblem(int antenna) {
    return RangeProblem("antenna", antenna, kDefaultAntennaRange);
}

std::string StoredNameProblem(const std::string& name) {
    // Unlike typed text, a stored name must be exactly ten bytes; a 4-byte name gives "4 bytes;
    // the controller keeps exactly 10".
    if (name.size() == kAntennaNameBytes)
        return {};
    return Cat(std::to_string(name.size()), " bytes; the controller keeps exactly ",
               std::to_string(kAntennaNameBytes));
}

std::string SectionName(BackupSection s) {
    return Section(s).readableName;
}

QByteArray BackupToJson(const StationBackup& backup) {
    Members radios;
    for (const RadioBackup& r : backup.radios)
        radios.push_back(RadioJson(r, 2));
    const int version = NeedsExactBytes(backup) ? kExactBytesVersion : kFirstVersion;
    Members top{Member("format", Quoted(kFormat)), Member("version", std::to_string(version))};
    if (backup.firmwareVersion) {
        top.push_back(Member("firmware", Quoted(*backup.firmwareVersion)));
        // A firmware text that is not UTF-8 is written twice, as text and as hex; the reader keeps
        // the hex.
        if (!FirmwareIsText(*backup.firmwareVersion))
            top.push_back(Member("firmwareHex", Quoted(HexText(*backup.firmwareVersion))));
    }
    top.push_back(Member("radios", Block('[', radios, ']', 1)));
    std::string text = Block('{', top, '}', 0);
    // The text ends with a newline after the closing brace.
    text += '\n';
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

BackupParseResult BackupFromJson(const QByteArray& json) {
    try {
        return {ReadBackup(json), {}};
    } catch (const Refusal& r) {
        return {std::nullopt, r.message};
    }
}

std::string CheckBackup(const StationBackup& backup) {
    // What the writer or the reader would change silently comes first; the reader names
    // everything else, with the paths the written file has.
    for (std::size_t i = 0; i < backup.radios.size(); ++i) {
        const auto& names = backup.radios[i].antennaNames;
        for (std::size_t n = 0; n < names.size(); ++n) {
            // The path uses the member names of the written file, so the message points into the
            // file as it is read.
            const std::string path =
                Child(Item(Child(Item("radios", static_cast<qsizetype>(i)), "antennaNames"),
                           static_cast<qsizetype>(n)),
                      "name");
            if (const std::string problem = StoredNameProblem(names[n]); !problem.empty())
                return Cat(path, ": ", problem);
        }
    }
    // Any refusal from the reader becomes this check's error.
    const BackupParseResult read = BackupFromJson(BackupToJson(backup));
    if (!read.backup)
        return read.error;
    // Order is checked here because the reader sorts radios; without this check, radios out of
    // order would show up only as a mismatch.
    for (std::size_t i = 1; i < backup.radios.size(); ++i)
        if (backup.radios[i].radio < backup.radios[i - 1].radio)
            return Cat(Child(Item("radios", static_cast<qsizetype>(i)), "radio"), ": ",
                       std::to_string(backup.radios[i].radio), " comes after ",
                       std::to_string(backup.radios[i - 1].radio),
                       "; radios go in ascending order");
    // Any other difference left after the round trip is reported without detail.
    if (!(*read.backup == backup))
        return "the backup does not read back as written";
    return {};
}

std::string DescribeBackup(const StationBackup& backup, const RelayNames& names) {
    std::string out = "Firmware: ";
    // Names and the firmware text come from the controller or the settings file: a line
    // break, an escape sequence or a byte that is not UTF-8 in them is shown as an escape.
    out += backup.firmwareVersion ? TerminalSafe(*backup.firmwareVersion) : Str("not recorded");
    out += '\n';
    // A blank line separates the firmware line and each radio.
    for (const RadioBackup& r : backup.radios) {
        out += '\n';
        out += DescribeRadio(r, names);
    }
    return out;
}

} // namespace tq6
