#pragma once

// What the backup file's sections share: the writer's pieces (members, blocks, quoting), the
// reader's checks (fields, numbers, text, numbered arrays) and the words of the readable text.
// Backup.cpp and each section's own file use them, so every section is written, read and
// described the same way.

#include "Backup.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tq6::backupjson {

// Version 1 holds every name and the firmware version as text. Version 2 adds the exact bytes
// ("hex") of those that are not clean text; a backup is written as version 2 only when it needs
// them, so a backup of clean names still reads in a tool that knows only version 1.
constexpr int kFirstVersion = 1;
constexpr int kExactBytesVersion = 2;
constexpr std::string_view kNoAntenna = "No Antenna";

std::string Str(std::string_view s);

// Pieces joined onto a std::string from the start, never onto a literal.
template <typename... Parts> std::string Cat(const Parts&... parts) {
    std::string out;
    ((out += parts), ...);
    return out;
}

std::string ToStd(const QString& s);

// Bytes written as text only when they survive it unchanged; otherwise also as hex.
bool NameIsText(const std::string& name);
std::string HexText(const std::string& bytes);
std::string TrimBlanks(std::string_view s);
// The name people see for a radio's antenna: its stored name without the padding.
std::string AntennaLabel(const RadioBackup& r, int antenna);
std::vector<int> RelaysSet(std::uint16_t pattern);

template <typename Table> bool InTable(const Table& table, int position) {
    return position >= 0 && static_cast<std::size_t>(position) < table.size();
}

// ---------------------------------------------------------------------------------------------
// Writing. The text is put together here rather than by QJsonDocument, so that fields stand in
// the order people read them and each band's entry takes one line.

std::string Quoted(std::string_view utf8);
std::string Bool(bool b);
std::string Member(std::string_view key, const std::string& value);

using Members = std::vector<std::string>;

std::string Indent(int level);
// Items one a line, at `level + 1`; a multi-line item carries its own inner indentation.
std::string Block(char open, const Members& items, char close, int level);
std::string Inline(const Members& members);
Members BandMembers(int band);

// ---------------------------------------------------------------------------------------------
// Reading. The first problem ends the reading; it travels up as an exception so that every
// reader below stays a plain function of its value.

struct Refusal {
    std::string message;
};

[[noreturn]] void Refuse(const std::string& path, const std::string& what);
std::string Child(const std::string& path, std::string_view key);
std::string Item(const std::string& path, qsizetype index);
std::string Expected(std::string_view what, const QJsonValue& found);
// A number as the file wrote it, near enough for a message.
std::string NumberText(double d);
std::string Quote(const std::string& text);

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

double ReadWholeNumber(const QJsonValue& v, const std::string& path);
int ReadInt(const QJsonValue& v, const std::string& path, int min, int max);
int ReadInt(const QJsonValue& v, const std::string& path, NumberRange range);
bool ReadBool(const QJsonValue& v, const std::string& path);
QString ReadText(const QJsonValue& v, const std::string& path);
// Names written for people: not read, but of the right kind when there.
void CheckOptionalText(const Fields& f, std::string_view key);
// Exact bytes as two hexadecimal digits each, either case, nothing between them.
std::string ReadHexBytes(const QJsonValue& v, const std::string& path, std::size_t maxBytes);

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

std::string OnOff(bool b);

} // namespace tq6::backupjson
