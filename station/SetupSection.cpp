// The radio setup on the line, in a backup file and readably: one object of named fields.

#include "AntennaCodec.h"
#include "BackupJson.h"
#include "BackupSections.h"
#include "RadioSetupCodec.h"
#include "Tables.h"

namespace tq6 {

using namespace backupjson;
using namespace sectionwire;

// ---- on the line

namespace {

// The record as it is, field by field; ranges are the backup file's business.
RadioSetup RawSetup(const Bytes& p) {
    // No bounds checks: the caller must supply at least kRadioSetupSize bytes. DecodeSetup slices
    // exactly that many, and SetSetup checks the size first.
    RadioSetup s;
    s.type = p[0];
    s.baud = p[1];
    s.civ = p[2];
    // Any non-zero byte counts as on, so a flag byte of 2 reads as true.
    for (std::size_t i = 0; i < s.flags.size(); ++i)
        s.flags[i] = p[3 + i] != 0;
    s.aux = p[7];
    s.switchAddress = p[8];
    return s;
}

} // namespace

// Accepts two packets: a defaults-restored packet for this section, whose payload starts with the
// section byte, and the setup reply itself. Any other packet yields no readings. The section has
// one item, so the reading is item 0, and payload bytes past the record are ignored.
Readings DecodeSetup(const TNetPacket& p) {
    std::size_t from = 0;
    if (IsDefaults(p, DefaultsSection::RadioSetup))
        from = 1; // the record follows the section byte
    else if (!Is(p, Msg::RadioSetupReply))
        return {};
    // A short payload still yields one reading, with an empty value and the problem text;
    // Station::receive drops readings whose value is empty.
    if (p.Payload.size() < from + kRadioSetupSize)
        return {{0, {}, "a record cut short"}};
    const Bytes record(p.Payload.begin() + std::ptrdiff_t(from),
                       p.Payload.begin() + std::ptrdiff_t(from + kRadioSetupSize));
    // The record is passed on even when SetupProblem finds something wrong with it; the problem
    // text travels alongside it.
    return {{0, record, SetupProblem(RawSetup(record))}};
}

std::optional<int> ConfirmsSetup(const TNetPacket& p) {
    // The setup write is confirmed without values of its own; -1 names the whole section rather
    // than one item.
    if (Is(p, Msg::RadioSetupWritten))
        return -1;
    return std::nullopt;
}

Bytes GetSetup(const RadioBackup& r, int) {
    return EncodeRadioSetup(r.setup);
}

void SetSetup(RadioBackup& r, int, const Bytes& v) {
    // A value shorter than a record is ignored and leaves the setup as it was.
    if (v.size() >= kRadioSetupSize)
        r.setup = RawSetup(v);
}

Bytes WriteSetup(const RadioBackup& r, int) {
    return EncodeRadioSetup(r.setup);
}

// ---- in the backup file, and readably

namespace {

// The raw numbers are always written, because they are what reading takes. The names beside them
// are only for a reader's eyes and appear only when the number indexes its table.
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

// The first list holds the fields that must be present and the second the fields that may be; the
// readable names are checked only for their type, and the raw numbers decide.
RadioSetup ReadSetup(const QJsonValue& v, const std::string& path) {
    const Fields f(v, path,
                   {"type", "baud", "civAddress", "polling", "timeout", "autoBandChange",
                    "controlCenterMode", "aux", "switchAddress"},
                   {"typeName", "baudRate", "auxName"});
    RadioSetup s;
    s.type = ReadInt(f["type"], f.path("type"), kRadioTypeRange);
    CheckOptionalText(f, "typeName");
    s.baud = ReadInt(f["baud"], f.path("baud"), kBaudRange);
    // A baud rate, when present, must be a number; it is not compared with `baud`, which alone
    // sets the setup.
    if (!f["baudRate"].isUndefined() && !f["baudRate"].isDouble())
        Refuse(f.path("baudRate"), Expected("a number", f["baudRate"]));
    const std::string civ = ToStd(ReadText(f["civAddress"], f.path("civAddress")));
    const auto address = ParseCivAddress(civ);
    if (!address)
        Refuse(f.path("civAddress"), Quote(civ) + " is not two hexadecimal digits");
    s.civ = *address;
    // The order matches SetupJson's flag indices 0 to 3, and DescribeSetupLines uses the same
    // order.
    s.flags = {ReadBool(f["polling"], f.path("polling")), ReadBool(f["timeout"], f.path("timeout")),
               ReadBool(f["autoBandChange"], f.path("autoBandChange")),
               ReadBool(f["controlCenterMode"], f.path("controlCenterMode"))};
    s.aux = ReadInt(f["aux"], f.path("aux"), kAuxRange);
    CheckOptionalText(f, "auxName");
    s.switchAddress = ReadInt(f["switchAddress"], f.path("switchAddress"), kSwitchRange);
    return s;
}

} // namespace

std::string SetupToJson(const RadioBackup& r, int level) {
    return SetupJson(r.setup, level);
}

void SetupFromJson(const QJsonValue& v, const std::string& path, int, RadioBackup& r) {
    r.setup = ReadSetup(v, path);
}

std::vector<ValueLine> DescribeSetupLines(const RadioBackup& r, int, const RelayNames&) {
    const RadioSetup& s = r.setup;
    std::string civ = CivText(s.civ);
    // The auto-detect address gets a note, so it is not mistaken for one particular radio's
    // address.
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

} // namespace tq6
