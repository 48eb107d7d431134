/*
 * Holds the shared pieces behind every backup section. The writing helpers (Quoted, Member, Block,
 * Inline) build JSON text directly as strings, so the callers control field order and line layout.
 * The reading helpers check one value each and throw a Refusal carrying a dotted path built by
 * Child and Item, so the first bad field ends the whole read. The rest turns stored values into
 * the words of the readable description.
 */
#include "BackupJson.h"

#include "AntennaCodec.h"
#include "MessageCodes.h"
#include "RelayCodec.h"
#include "Tables.h"

#include <QByteArray>
#include <QLocale>
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tq6::backupjson {

std::string Str(std::string_view s) {
    return std::string(s);
}

std::string ToStd(const QString& s) {
    return s.toUtf8().toStdString();
}

bool NameIsText(const std::string& name) {
    return IsCleanNameText(name);
}

std::string HexText(const std::string& bytes) {
    return ToHex(Bytes(bytes.begin(), bytes.end()));
}

// Trims only space characters, not tabs or other whitespace. An all-blank or empty name gives an
// empty string; for example "  Yagi  " gives "Yagi".
std::string TrimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return Str(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// The name people see for a radio's antenna: its stored name without the padding.
std::string AntennaLabel(const RadioBackup& r, int antenna) {
    // Zero means no antenna. Any other value is used as a 1-based index into antennaNames, so
    // antenna 3 reads antennaNames[2].
    if (antenna == 0)
        return Str(kNoAntenna);
    std::string name =
        TrimBlanks(ReadableName(r.antennaNames[static_cast<std::size_t>(antenna - 1)]));
    // A name that is blank after trimming still gets a label, built from its number, such as
    // "Antenna 3".
    if (name.empty())
        name = Cat("Antenna ", std::to_string(antenna));
    return name;
}

// Relay numbers come back in ascending order. With relay n at bit n - 1, pattern 0x0005 gives {1,
// 3}, and a pattern of 0 gives an empty list.
std::vector<int> RelaysSet(std::uint16_t pattern) {
    std::vector<int> relays;
    for (int relay = 1; relay <= kRelayCount; ++relay)
        if (pattern & RelayBit(relay))
            relays.push_back(relay);
    return relays;
}

std::string Quoted(std::string_view utf8) {
    // Bytes that are not UTF-8 become U+FFFD, so the file stays valid JSON.
    const QByteArray valid =
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUtf8();
    std::string out = "\"";
    // Bytes of 0x80 and above are negative as char but pass the unsigned check below, so
    // multi-byte UTF-8 is copied unescaped.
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
    // Every item but the last gets a trailing comma. The closing bracket sits at `level`'s own
    // indentation with no newline after it, so the caller decides what follows. No items gives
    // just the brackets on two lines.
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

// Keeps an object on one line, which is what lets each band's entry take a single line.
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
    // Expects band 1 to 12, the 1-based position in BandNames.
    return {Member("band", std::to_string(band)),
            Member("bandName", Quoted(BandNames[static_cast<std::size_t>(band - 1)]))};
}

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
    // An empty path marks a problem with the whole document, so the message stands without a
    // prefix.
    if (path.empty())
        throw Refusal{what};
    throw Refusal{Cat(path, ": ", what)};
}

std::string Child(const std::string& path, std::string_view key) {
    // Child("radios[1]", "setup") gives "radios[1].setup", and Child("", "version") gives
    // "version".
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
    // Undefined is what a missing field or out-of-range lookup yields, reported as "nothing".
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
    // Whole values below 1e15 print as plain integers, so 13 reads "13". Anything else takes the
    // shortest form that reads back as the same double, such as 2.5.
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

double ReadWholeNumber(const QJsonValue& v, const std::string& path) {
    if (!v.isDouble())
        Refuse(path, Expected("a whole number", v));
    const double d = v.toDouble();
    // A fraction like 2.5 is refused here, before any range check sees it.
    if (d != std::floor(d))
        Refuse(path, NumberText(d) + " is not a whole number");
    return d;
}

int ReadInt(const QJsonValue& v, const std::string& path, int min, int max) {
    const double d = ReadWholeNumber(v, path);
    // The bounds are compared while the value is still a double, so a huge number such as 1e20 is
    // refused instead of overflowing the int cast.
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
    // A missing key reads as Undefined and is allowed; a present one must be text.
    if (!f[key].isUndefined())
        ReadText(f[key], f.path(key));
}

std::string ReadHexBytes(const QJsonValue& v, const std::string& path, std::size_t maxBytes) {
    const std::string text = ToStd(ReadText(v, path));
    // An odd digit count is refused first, so text[i + 1] always exists in the loop.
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
    // The limit applies to decoded bytes, so "414243" with maxBytes 2 is refused as 3 bytes.
    if (bytes.size() > maxBytes)
        Refuse(path, Cat(std::to_string(bytes.size()), " bytes; the controller keeps at most ",
                         std::to_string(maxBytes)));
    return bytes;
}

std::string OnOff(bool b) {
    return b ? "on" : "off";
}

} // namespace tq6::backupjson
