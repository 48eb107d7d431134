// The antenna names on the line, in a backup file and readably: one entry per antenna, as text or,
// when the bytes are not clean text, also as their exact bytes.

#include "AntennaCodec.h"
#include "BackupJson.h"
#include "BackupSections.h"
#include "TerminalText.h"

#include <QLatin1Char>

namespace tq6 {

using namespace backupjson;
using namespace sectionwire;

// ---- on the line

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

// ---- in the backup file, and readably

namespace {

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

} // namespace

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

std::vector<ValueLine> DescribeNameLines(const RadioBackup& r, int item, const RelayNames&) {
    std::string name = r.antennaNames[static_cast<std::size_t>(item)];
    name.erase(name.find_last_not_of(' ') + 1);
    return {{std::to_string(item + 1), name.empty() ? "(blank)" : TerminalSafe(name)}};
}

} // namespace tq6
