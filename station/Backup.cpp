#include "Backup.h"

#include "AntennaCodec.h"
#include "BackupSections.h"
#include "MessageCodes.h"
#include "RelayCodec.h"
#include "Sections.h"
#include "Tables.h"
#include "TerminalText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tq6 {

static_assert(RadioTypeNames.size() == kRadioTypeCount);
static_assert(BaudRates.size() == kBaudRateCount);
static_assert(AuxModeNames.size() == kAuxModeCount);
static_assert(std::tuple_size_v<decltype(RadioBackup::antennaNames)> == kAntennaCount);
static_assert(std::tuple_size_v<decltype(RadioBackup::defaultAntennas)> == kBandCount);
static_assert(kRelayCount == 16);

namespace {

constexpr std::string_view kFormat = "tq6config-backup";
// Version 1 holds every name and the firmware version as text. Version 2 adds the exact bytes
// ("hex") of those that are not clean text; a backup is written as version 2 only when it needs
// them, so a backup of clean names still reads in a tool that knows only version 1.
constexpr int kFirstVersion = 1;
constexpr int kExactBytesVersion = 2;
constexpr int kLimitMax = 65535;
constexpr std::string_view kNoAntenna = "No Antenna";

std::string Str(std::string_view s) {
    return std::string(s);
}

// Pieces joined onto a std::string from the start, never onto a literal.
template <typename... Parts> std::string Cat(const Parts&... parts) {
    std::string out;
    ((out += parts), ...);
    return out;
}

std::string ToStd(const QString& s) {
    return s.toUtf8().toStdString();
}

// True when the bytes survive a trip through QString unchanged, that is, are UTF-8.
bool IsUtf8(const std::string& s) {
    const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Bytes written as text only when they survive it unchanged; otherwise also as hex.
bool NameIsText(const std::string& name) {
    return IsCleanNameText(name);
}
bool FirmwareIsText(const std::string& firmware) {
    return IsUtf8(firmware);
}

bool NeedsExactBytes(const StationBackup& b) {
    if (b.firmwareVersion && !FirmwareIsText(*b.firmwareVersion))
        return true;
    for (const RadioBackup& r : b.radios)
        for (const std::string& name : r.antennaNames)
            if (!NameIsText(name))
                return true;
    return false;
}

std::string HexText(const std::string& bytes) {
    return ToHex(Bytes(bytes.begin(), bytes.end()));
}

std::string TrimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return Str(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// The name people see for a radio's antenna: its stored name without the padding.
std::string AntennaLabel(const RadioBackup& r, int antenna) {
    if (antenna == 0)
        return Str(kNoAntenna);
    std::string name =
        TrimBlanks(ReadableName(r.antennaNames[static_cast<std::size_t>(antenna - 1)]));
    if (name.empty())
        name = Cat("Antenna ", std::to_string(antenna));
    return name;
}

std::vector<int> RelaysSet(std::uint16_t pattern) {
    std::vector<int> relays;
    for (int relay = 1; relay <= kRelayCount; ++relay)
        if (pattern & RelayBit(relay))
            relays.push_back(relay);
    return relays;
}

template <typename Table> bool InTable(const Table& table, int position) {
    return position >= 0 && static_cast<std::size_t>(position) < table.size();
}

// ---------------------------------------------------------------------------------------------
// Writing. The text is put together here rather than by QJsonDocument, so that fields stand in
// the order people read them and each band's entry takes one line.

std::string Quoted(std::string_view utf8) {
    // Bytes that are not UTF-8 become U+FFFD, so the file stays valid JSON.
    const QByteArray valid =
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUtf8();
    std::string out = "\"";
    for (const char c : valid) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

std::string Member(std::string_view key, const std::string& value) {
    std::string m = Quoted(key);
    m += ": ";
    m += value;
    return m;
}

using Members = std::vector<std::string>;

std::string Indent(int level) {
    return std::string(static_cast<std::size_t>(2 * level), ' ');
}

// Items one a line, at `level + 1`; a multi-line item carries its own inner indentation.
std::string Block(char open, const Members& items, char close, int level) {
    std::string out(1, open);
    out += '\n';
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += Indent(level + 1);
        out += items[i];
        if (i + 1 < items.size())
            out += ',';
        out += '\n';
    }
    out += Indent(level);
    out += close;
    return out;
}

std::string Inline(const Members& members) {
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += members[i];
    }
    out += '}';
    return out;
}

Members BandMembers(int band) {
    return {Member("band", std::to_string(band)),
            Member("bandName", Quoted(BandNames[static_cast<std::size_t>(band - 1)]))};
}

std::string SetupJson(const RadioSetup& s, int level) {
    Members m;
    m.push_back(Member("type", std::to_string(s.type)));
    // Names only for values that have one; a value out of range is refused on reading anyway.
    if (InTable(RadioTypeNames, s.type))
        m.push_back(Member("typeName", Quoted(RadioTypeNames[static_cast<std::size_t>(s.type)])));
    m.push_back(Member("baud", std::to_string(s.baud)));
    if (InTable(BaudRates, s.baud))
        m.push_back(
            Member("baudRate", std::to_string(BaudRates[static_cast<std::size_t>(s.baud)])));
    m.push_back(Member("civAddress", Quoted(CivText(s.civ))));
    m.push_back(Member("polling", Bool(s.flags[0])));
    m.push_back(Member("timeout", Bool(s.flags[1])));
    m.push_back(Member("autoBandChange", Bool(s.flags[2])));
    m.push_back(Member("controlCenterMode", Bool(s.flags[3])));
    m.push_back(Member("aux", std::to_string(s.aux)));
    if (InTable(AuxModeNames, s.aux))
        m.push_back(Member("auxName", Quoted(AuxModeNames[static_cast<std::size_t>(s.aux)])));
    m.push_back(Member("switchAddress", std::to_string(s.switchAddress)));
    return Block('{', m, '}', level);
}

std::string RadioJson(const RadioBackup& r, int level) {
    Members m{Member("radio", std::to_string(r.radio))};
    for (const SectionRow& section : Sections())
        m.push_back(Member(section.jsonName, section.toJson(r, level + 1)));
    return Block('{', m, '}', level);
}

// ---------------------------------------------------------------------------------------------
// Reading. The first problem ends the reading; it travels up as an exception so that every
// reader below stays a plain function of its value.

struct Refusal {
    std::string message;
};

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
    if (path.empty())
        throw Refusal{what};
    throw Refusal{Cat(path, ": ", what)};
}

std::string Child(const std::string& path, std::string_view key) {
    if (path.empty())
        return Str(key);
    std::string child = path;
    child += '.';
    child += key;
    return child;
}

std::string Item(const std::string& path, qsizetype index) {
    std::string item = path;
    item += '[';
    item += std::to_string(index);
    item += ']';
    return item;
}

std::string KindOf(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "true or false";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "text";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

std::string Expected(std::string_view what, const QJsonValue& found) {
    std::string message = "expected ";
    message += what;
    message += ", found ";
    message += KindOf(found);
    return message;
}

// A number as the file wrote it, near enough for a message.
std::string NumberText(double d) {
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<long long>(d));
    return QByteArray::number(d, 'g', QLocale::FloatingPointShortest).toStdString();
}

std::string Quote(const std::string& text) {
    std::string q = "\"";
    q += text;
    q += '"';
    return q;
}

// An object whose fields are all known and whose required fields are all there.
class Fields {
public:
    Fields(const QJsonValue& value, std::string path,
           std::initializer_list<std::string_view> required,
           std::initializer_list<std::string_view> optional = {})
        : Fields(value, std::move(path), std::vector<std::string_view>(required),
                 std::vector<std::string_view>(optional)) {}
    Fields(const QJsonValue& value, std::string path, const std::vector<std::string_view>& required,
           const std::vector<std::string_view>& optional)
        : path_(std::move(path)) {
        if (!value.isObject())
            Refuse(path_, Expected("an object", value));
        object_ = value.toObject();
        std::vector<std::string_view> known;
        known.reserve(required.size() + optional.size());
        for (const auto key : required)
            known.push_back(key);
        for (const auto key : optional)
            known.push_back(key);
        for (auto it = object_.constBegin(); it != object_.constEnd(); ++it) {
            const std::string key = ToStd(it.key());
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                std::string list;
                for (const auto k : known) {
                    if (!list.empty())
                        list += ", ";
                    list += k;
                }
                Refuse(Child(path_, key), Cat("unknown field; known here: ", list));
            }
        }
        for (const auto key : required)
            if (!object_.contains(
                    QLatin1StringView(key.data(), static_cast<qsizetype>(key.size()))))
                Refuse(Child(path_, key), "missing");
    }

    // Undefined for an optional field that is not there.
    QJsonValue operator[](std::string_view key) const {
        return object_.value(QLatin1StringView(key.data(), static_cast<qsizetype>(key.size())));
    }

    std::string path(std::string_view key) const { return Child(path_, key); }

private:
    std::string path_;
    QJsonObject object_;
};

double ReadWholeNumber(const QJsonValue& v, const std::string& path) {
    if (!v.isDouble())
        Refuse(path, Expected("a whole number", v));
    const double d = v.toDouble();
    if (d != std::floor(d))
        Refuse(path, NumberText(d) + " is not a whole number");
    return d;
}

int ReadInt(const QJsonValue& v, const std::string& path, int min, int max) {
    const double d = ReadWholeNumber(v, path);
    if (d < min)
        Refuse(path, Cat(NumberText(d), " is below ", std::to_string(min)));
    if (d > max)
        Refuse(path, Cat(NumberText(d), " is over ", std::to_string(max)));
    return static_cast<int>(d);
}

int ReadInt(const QJsonValue& v, const std::string& path, NumberRange range) {
    return ReadInt(v, path, range.low, range.high);
}

bool ReadBool(const QJsonValue& v, const std::string& path) {
    if (!v.isBool())
        Refuse(path, Expected("true or false", v));
    return v.toBool();
}

QString ReadText(const QJsonValue& v, const std::string& path) {
    if (!v.isString())
        Refuse(path, Expected("text", v));
    const QString text = v.toString();
    // JSON escapes can spell half of a surrogate pair, which UTF-8 cannot carry.
    if (!QStringView(text).isValidUtf16())
        Refuse(path, "not valid Unicode (half of a surrogate pair)");
    return text;
}

// Names written for people: not read, but of the right kind when there.
void CheckOptionalText(const Fields& f, std::string_view key) {
    if (!f[key].isUndefined())
        ReadText(f[key], f.path(key));
}

// A name as text, under the same rule as a name typed in the name dialog.
std::string ReadAntennaName(const QJsonValue& v, const std::string& path) {
    const std::string utf8 = ToStd(ReadText(v, path));
    const NameTextCheck check = CheckNameText(utf8);
    switch (check.problem) {
    case NameTextProblem::None:
        break;
    case NameTextProblem::ControlCharacter: {
        const QString code = QStringLiteral("U+%1")
                                 .arg(static_cast<uint>(check.character), 4, 16, QLatin1Char('0'))
                                 .toUpper();
        Refuse(path, Cat("holds the control character ", ToStd(code), "; a name is one line"));
    }
    case NameTextProblem::TooLong:
        Refuse(path, Cat(Quote(utf8), " is ", std::to_string(utf8.size()),
                         " bytes in UTF-8; the controller keeps at most ",
                         std::to_string(kAntennaNameBytes)));
    case NameTextProblem::NotUtf8: // text read from JSON is UTF-8
        Refuse(path, "not UTF-8");
    }
    return FitAntennaName(utf8);
}

// Exact bytes as two hexadecimal digits each, either case, nothing between them.
std::string ReadHexBytes(const QJsonValue& v, const std::string& path, std::size_t maxBytes) {
    const std::string text = ToStd(ReadText(v, path));
    if (text.size() % 2 != 0)
        Refuse(path, Cat(std::to_string(text.size()),
                         " hexadecimal digits; each byte takes two, nothing between them"));
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitAnyCase(text[i]);
        const int low = HexDigitAnyCase(text[i + 1]);
        if (high < 0 || low < 0)
            Refuse(path, Cat("not hexadecimal digits at character ", std::to_string(i + 1)));
        bytes += static_cast<char>(high << 4 | low);
    }
    if (bytes.size() > maxBytes)
        Refuse(path, Cat(std::to_string(bytes.size()), " bytes; the controller keeps at most ",
                         std::to_string(maxBytes)));
    return bytes;
}

// A name entry: its text, or (from version 2) its exact bytes, with the text beside them
// saying the same as they do.
std::string ReadNameEntry(const Fields& e) {
    if (e["hex"].isUndefined()) {
        if (e["name"].isUndefined())
            Refuse(e.path("name"), "missing");
        return ReadAntennaName(e["name"], e.path("name"));
    }
    std::string bytes = ReadHexBytes(e["hex"], e.path("hex"), kAntennaNameBytes);
    bytes.resize(kAntennaNameBytes, ' ');
    if (!e["name"].isUndefined()) {
        const std::string text = ToStd(ReadText(e["name"], e.path("name")));
        const std::string readable = ReadableName(bytes);
        const auto untilBlanks = [](const std::string& t) {
            return t.substr(0, t.find_last_not_of(' ') + 1);
        };
        if (untilBlanks(text) != untilBlanks(readable))
            Refuse(e.path("name"),
                   Cat(Quote(text), " is not the name of the bytes in hex, ", Quote(readable),
                       "; change hex, or leave hex out to use the name as written"));
    }
    return bytes;
}

RadioSetup ReadSetup(const QJsonValue& v, const std::string& path) {
    const Fields f(v, path,
                   {"type", "baud", "civAddress", "polling", "timeout", "autoBandChange",
                    "controlCenterMode", "aux", "switchAddress"},
                   {"typeName", "baudRate", "auxName"});
    RadioSetup s;
    s.type = ReadInt(f["type"], f.path("type"), kRadioTypeRange);
    CheckOptionalText(f, "typeName");
    s.baud = ReadInt(f["baud"], f.path("baud"), kBaudRange);
    if (!f["baudRate"].isUndefined() && !f["baudRate"].isDouble())
        Refuse(f.path("baudRate"), Expected("a number", f["baudRate"]));
    const std::string civ = ToStd(ReadText(f["civAddress"], f.path("civAddress")));
    const auto address = ParseCivAddress(civ);
    if (!address)
        Refuse(f.path("civAddress"), Quote(civ) + " is not two hexadecimal digits");
    s.civ = *address;
    s.flags = {ReadBool(f["polling"], f.path("polling")), ReadBool(f["timeout"], f.path("timeout")),
               ReadBool(f["autoBandChange"], f.path("autoBandChange")),
               ReadBool(f["controlCenterMode"], f.path("controlCenterMode"))};
    s.aux = ReadInt(f["aux"], f.path("aux"), kAuxRange);
    CheckOptionalText(f, "auxName");
    s.switchAddress = ReadInt(f["switchAddress"], f.path("switchAddress"), kSwitchRange);
    return s;
}

// An array of `count` objects, each naming its number (1 to `count`) in `numberKey`, each
// number once, in any order. `readEntry(fields, number)` reads the rest of an entry.
template <typename ReadEntry>
void ReadNumbered(const QJsonValue& v, const std::string& path, std::string_view numberKey,
                  int count, std::initializer_list<std::string_view> required,
                  std::initializer_list<std::string_view> optional, ReadEntry readEntry) {
    if (!v.isArray())
        Refuse(path, Expected("an array", v));
    const QJsonArray array = v.toArray();
    if (array.size() != count)
        Refuse(path, Cat(std::to_string(array.size()), " entries; needs ", std::to_string(count),
                         ", one per ", numberKey));
    std::vector<qsizetype> seenAt(static_cast<std::size_t>(count) + 1, -1);
    for (qsizetype i = 0; i < array.size(); ++i) {
        const Fields f(array[i], Item(path, i), required, optional);
        const int n = ReadInt(f[numberKey], f.path(numberKey), 1, count);
        auto& seen = seenAt[static_cast<std::size_t>(n)];
        if (seen >= 0)
            Refuse(f.path(numberKey),
                   Cat(numberKey, " ", std::to_string(n), " is already at ", Item(path, seen)));
        seen = i;
        readEntry(f, n);
    }
}

std::uint16_t ReadRelaySet(const QJsonValue& v, const std::string& path) {
    if (!v.isArray())
        Refuse(path, Expected("an array", v));
    const QJsonArray array = v.toArray();
    std::uint16_t pattern = 0;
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
    const double versionNumber = ReadWholeNumber(version, "version");
    if (versionNumber < kFirstVersion || versionNumber > kExactBytesVersion)
        Refuse("version",
               NumberText(versionNumber) + " is not a version this tool reads; it reads versions " +
                   std::to_string(kFirstVersion) + " and " + std::to_string(kExactBytesVersion));
    const int versionRead = static_cast<int>(versionNumber);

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
    std::sort(b.radios.begin(), b.radios.end(),
              [](const RadioBackup& x, const RadioBackup& y) { return x.radio < y.radio; });
    return b;
}

// ---------------------------------------------------------------------------------------------
// Describing.

std::string Named(const auto& table, int position) {
    if (InTable(table, position)) {
        const auto& entry = table[static_cast<std::size_t>(position)];
        if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, int>)
            return std::to_string(entry);
        else
            return Str(entry);
    }
    return Cat("unknown (", std::to_string(position), ")");
}

std::string OnOff(bool b) {
    return b ? "on" : "off";
}

// "label:" padded so that the values after it line up.
std::string Row(int level, std::string_view label, std::size_t width, const std::string& value) {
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
std::string RangeProblem(std::string_view what, int value, NumberRange range) {
    if (range.contains(value))
        return {};
    return Cat(what, " ", std::to_string(value), value < range.low ? " is below " : " is over ",
               std::to_string(value < range.low ? range.low : range.high));
}
} // namespace

std::string SetupProblem(const RadioSetup& s) {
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
        if (!FirmwareIsText(*backup.firmwareVersion))
            top.push_back(Member("firmwareHex", Quoted(HexText(*backup.firmwareVersion))));
    }
    top.push_back(Member("radios", Block('[', radios, ']', 1)));
    std::string text = Block('{', top, '}', 0);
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
            const std::string path =
                Child(Item(Child(Item("radios", static_cast<qsizetype>(i)), "antennaNames"),
                           static_cast<qsizetype>(n)),
                      "name");
            if (const std::string problem = StoredNameProblem(names[n]); !problem.empty())
                return Cat(path, ": ", problem);
        }
    }
    const BackupParseResult read = BackupFromJson(BackupToJson(backup));
    if (!read.backup)
        return read.error;
    for (std::size_t i = 1; i < backup.radios.size(); ++i)
        if (backup.radios[i].radio < backup.radios[i - 1].radio)
            return Cat(Child(Item("radios", static_cast<qsizetype>(i)), "radio"), ": ",
                       std::to_string(backup.radios[i].radio), " comes after ",
                       std::to_string(backup.radios[i - 1].radio),
                       "; radios go in ascending order");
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
    for (const RadioBackup& r : backup.radios) {
        out += '\n';
        out += DescribeRadio(r, names);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Each section in a backup file, and readably: the section table refers to these.

std::string SetupToJson(const RadioBackup& r, int level) {
    return SetupJson(r.setup, level);
}

void SetupFromJson(const QJsonValue& v, const std::string& path, int, RadioBackup& r) {
    r.setup = ReadSetup(v, path);
}

std::string NamesToJson(const RadioBackup& r, int level) {
    Members names;
    for (int antenna = 1; antenna <= kAntennaCount; ++antenna) {
        const std::string& name = r.antennaNames[static_cast<std::size_t>(antenna - 1)];
        Members entry{Member("antenna", std::to_string(antenna))};
        if (NameIsText(name)) {
            entry.push_back(Member("name", Quoted(name)));
        } else {
            entry.push_back(Member("name", Quoted(ReadableName(name))));
            entry.push_back(Member("hex", Quoted(HexText(name))));
        }
        names.push_back(Inline(entry));
    }
    return Block('[', names, ']', level);
}

void NamesFromJson(const QJsonValue& v, const std::string& path, int version, RadioBackup& r) {
    const auto readName = [&](const Fields& e, int antenna) {
        r.antennaNames[static_cast<std::size_t>(antenna - 1)] = ReadNameEntry(e);
    };
    if (version >= kExactBytesVersion)
        ReadNumbered(v, path, "antenna", kAntennaCount, {"antenna"}, {"name", "hex"}, readName);
    else
        ReadNumbered(v, path, "antenna", kAntennaCount, {"antenna", "name"}, {}, readName);
}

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

std::string RelaysToJson(const RadioBackup& r, int level) {
    Members relays;
    for (int band = 1; band <= kBandCount; ++band) {
        std::string set = "[";
        for (const int relay : RelaysSet(r.relayPatterns[static_cast<std::size_t>(band - 1)])) {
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

void RelaysFromJson(const QJsonValue& v, const std::string& path, int, RadioBackup& r) {
    ReadNumbered(v, path, "band", kBandCount, {"band", "relays"}, {"bandName"},
                 [&](const Fields& e, int band) {
                     CheckOptionalText(e, "bandName");
                     r.relayPatterns[static_cast<std::size_t>(band - 1)] =
                         ReadRelaySet(e["relays"], e.path("relays"));
                 });
}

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

std::vector<ValueLine> DescribeSetupLines(const RadioBackup& r, int, const RelayNames&) {
    const RadioSetup& s = r.setup;
    std::string civ = CivText(s.civ);
    if (s.civ == kCivAutoDetect)
        civ += " (auto-detect)";
    return {{"Type", Named(RadioTypeNames, s.type)},
            {"Baud rate", Named(BaudRates, s.baud)},
            {"CI-V address", civ},
            {"Polling", OnOff(s.flags[0])},
            {"Timeout", OnOff(s.flags[1])},
            {"Auto band change", OnOff(s.flags[2])},
            {"Control center mode", OnOff(s.flags[3])},
            {"Aux RS-232", Named(AuxModeNames, s.aux)},
            {"Switch address", std::to_string(s.switchAddress)}};
}

std::vector<ValueLine> DescribeNameLines(const RadioBackup& r, int item, const RelayNames&) {
    std::string name = r.antennaNames[static_cast<std::size_t>(item)];
    name.erase(name.find_last_not_of(' ') + 1);
    return {{std::to_string(item + 1), name.empty() ? "(blank)" : TerminalSafe(name)}};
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

std::vector<ValueLine> DescribeRelayLines(const RadioBackup& r, int item, const RelayNames& names) {
    const auto relayNames = names.find(r.radio);
    std::string value;
    for (const int relay : RelaysSet(r.relayPatterns[static_cast<std::size_t>(item)])) {
        if (!value.empty())
            value += ", ";
        value += std::to_string(relay);
        if (relayNames != names.end()) {
            const auto name = relayNames->second.find(relay);
            if (name != relayNames->second.end() && !name->second.empty())
                value += Cat(" (", TerminalSafe(name->second), ")");
        }
    }
    return {{Str(BandNames[static_cast<std::size_t>(item)]), value.empty() ? "none" : value}};
}

std::vector<ValueLine> DescribeLimitLines(const RadioBackup& r, int item, const RelayNames&) {
    return {{Str(BandNames[static_cast<std::size_t>(item)]),
             std::to_string(r.bandLimitsKHz[static_cast<std::size_t>(item)]) + " kHz"}};
}

} // namespace tq6
