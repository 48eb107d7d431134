#pragma once

#include "Backup.h"
#include "Frame.h"
#include "MessageCodes.h"

#include <QJsonValue>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tq6 {

// One value of a section as a reply reports it: which item it is (an antenna or a band, counted
// from 0; 0 for a section that is one record), its bytes, and why a restore would refuse it
// (empty when it would not).
struct ItemReading {
    int item = 0;
    Bytes value;
    std::string refused;
};

// One line of a section, readably: "160M" and "3 (Beam)".
struct ValueLine {
    std::string label;
    std::string value;
    bool operator==(const ValueLine&) const = default;
};

// Everything the tool knows about one section of a radio's configuration: how it is asked for,
// reported, written, confirmed and reset on the controller, how its payloads map to the model,
// and what it is called in a backup file and to the operator. The pages, the backup file, show,
// diff, restore and the factory defaults all read this table; a new section is one row here and
// its codec.
struct SectionRow {
    BackupSection id;
    const char* jsonName;     // "bandLimits": its member in a radio of the backup file
    const char* readableName; // "band limits"
    // One write, as a message names it when the controller does not confirm it: "the limit of
    // band %1", %1 the item's number from 1.
    const char* writeName;
    // An edit of one item, as the undo history names it: "%1 limit" gives "40M limit".
    const char* editPattern;

    Msg request;              // asks for the section (or one item of it, see perItemRequest)
    Msg reply;                // reports values
    Msg write;                // writes the section (or one item of it, see perItemWrite)
    Msg written;              // confirms a write
    DefaultsSection defaults; // the byte of RestoreDefaults / DefaultsRestored

    // What an item is: the section is one record, or has a value per antenna or per band.
    enum class Items { Record, PerAntenna, PerBand };
    Items itemKind;
    int items; // values in the section: 1 for a record, 8 antennas, 12 bands
    // Whether a request asks for one item (its payload from requestPayload(item)) or for the
    // whole section (requestPayload(-1)).
    bool perItemRequest;
    Bytes (*requestPayload)(int item);
    // Whether each item is written by a write of its own, or the whole section by one.
    bool perItemWrite;
    // The payload writing `item` (or the whole section, for -1) of `radio`.
    Bytes (*writePayload)(const RadioBackup& radio, int item);

    // The values a reply, a write's confirmation or a DefaultsRestored (its section byte first)
    // reports. Nothing when the packet is not one of this section's.
    std::vector<ItemReading> (*decode)(const TNetPacket& packet);
    // Which item a write's confirmation confirms; -1 for the whole section; nothing when it
    // confirms none of this section.
    std::optional<int> (*confirms)(const TNetPacket& packet);

    // An item's bytes in the model, and back.
    Bytes (*get)(const RadioBackup& radio, int item);
    void (*set)(RadioBackup& radio, int item, const Bytes& value);

    // An item readably, one line or more (a radio setup has nine); relay names from the
    // settings file where there are any.
    std::vector<ValueLine> (*describe)(const RadioBackup& radio, int item, const RelayNames& names);

    // The section in a backup file, and back (see docs/backup-format.md).
    std::string (*toJson)(const RadioBackup& radio, int level);
    void (*fromJson)(const QJsonValue& value, const std::string& path, int version,
                     RadioBackup& radio);

    // The item's name to the operator: "160M", "antenna 3"; empty for a record.
    std::string itemName(int item) const;
    // An edit of `item` to the operator: "40M limit", "antenna 3 name"; the section's readable
    // name for the whole section (-1).
    std::string editName(int item) const;
    bool sameItem(const RadioBackup& a, const RadioBackup& b, int item) const {
        return get(a, item) == get(b, item);
    }
    bool same(const RadioBackup& a, const RadioBackup& b) const;
};

// The sections in the order a backup, a restore and a readable text go through them.
const std::array<SectionRow, kSectionCount>& Sections();
const SectionRow& Section(BackupSection id);
// The section whose RestoreDefaults byte is `defaults`; nothing for an unknown byte.
const SectionRow* SectionForDefaults(std::uint8_t defaults);

// "radio 2 antenna names"
QString DescribeItem(int radio, BackupSection section);

} // namespace tq6
