#pragma once

#include "Sections.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Each section's own parts, which its row in the section table (Sections.cpp) refers to: on the
// line, in a backup file and readably. Each section keeps all of them in its own file:
// SetupSection.cpp, NamesSection.cpp, DefaultsSection.cpp, RelaysSection.cpp, LimitsSection.cpp.
namespace tq6 {

// What the sections' line halves share: a payload's words and items, and which reply a packet is.
namespace sectionwire {

using Readings = std::vector<ItemReading>;

inline std::size_t At(int item) {
    return static_cast<std::size_t>(item);
}

inline Bytes Word(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
}

inline std::uint16_t WordOf(const Bytes& v) {
    return v.size() < 2 ? 0 : static_cast<std::uint16_t>(v[0] << 8 | v[1]);
}

inline bool Is(const TNetPacket& p, Msg m) {
    return p.Code == code(m);
}

// A DefaultsRestored of `section`: its section byte first.
inline bool IsDefaults(const TNetPacket& p, DefaultsSection section) {
    return Is(p, Msg::DefaultsRestored) && !p.Payload.empty() &&
           p.Payload[0] == static_cast<std::uint8_t>(section);
}

} // namespace sectionwire

// On the line: each section's replies decoded, its writes confirmed, its values got and set and
// its payloads written.
std::vector<ItemReading> DecodeSetup(const TNetPacket& p);
std::optional<int> ConfirmsSetup(const TNetPacket& p);
Bytes GetSetup(const RadioBackup& r, int item);
void SetSetup(RadioBackup& r, int item, const Bytes& v);
Bytes WriteSetup(const RadioBackup& r, int item);

std::vector<ItemReading> DecodeNames(const TNetPacket& p);
std::optional<int> ConfirmsName(const TNetPacket& p);
Bytes GetName(const RadioBackup& r, int item);
void SetName(RadioBackup& r, int item, const Bytes& v);
Bytes WriteName(const RadioBackup& r, int item);
Bytes NameRequest(int item);

std::vector<ItemReading> DecodeTable(const TNetPacket& p);
std::optional<int> ConfirmsTable(const TNetPacket& p);
Bytes GetDefault(const RadioBackup& r, int item);
void SetDefault(RadioBackup& r, int item, const Bytes& v);
Bytes WriteTable(const RadioBackup& r, int item);

std::vector<ItemReading> DecodeRelays(const TNetPacket& p);
std::optional<int> ConfirmsRelays(const TNetPacket& p);
Bytes RelayRequest(int item);
Bytes GetRelays(const RadioBackup& r, int item);
void SetRelays(RadioBackup& r, int item, const Bytes& v);
Bytes WriteRelays(const RadioBackup& r, int item);

std::vector<ItemReading> DecodeLimits(const TNetPacket& p);
std::optional<int> ConfirmsLimit(const TNetPacket& p);
Bytes GetLimit(const RadioBackup& r, int item);
void SetLimit(RadioBackup& r, int item, const Bytes& v);
Bytes WriteLimit(const RadioBackup& r, int item);

// In a backup file, and readably.

std::string SetupToJson(const RadioBackup& r, int level);
void SetupFromJson(const QJsonValue& v, const std::string& path, int version, RadioBackup& r);
std::string NamesToJson(const RadioBackup& r, int level);
void NamesFromJson(const QJsonValue& v, const std::string& path, int version, RadioBackup& r);
std::string DefaultsToJson(const RadioBackup& r, int level);
void DefaultsFromJson(const QJsonValue& v, const std::string& path, int version, RadioBackup& r);
std::string RelaysToJson(const RadioBackup& r, int level);
void RelaysFromJson(const QJsonValue& v, const std::string& path, int version, RadioBackup& r);
std::string LimitsToJson(const RadioBackup& r, int level);
void LimitsFromJson(const QJsonValue& v, const std::string& path, int version, RadioBackup& r);

std::vector<ValueLine> DescribeSetupLines(const RadioBackup& r, int item, const RelayNames& names);
std::vector<ValueLine> DescribeNameLines(const RadioBackup& r, int item, const RelayNames& names);
std::vector<ValueLine> DescribeDefaultLines(const RadioBackup& r, int item,
                                            const RelayNames& names);
std::vector<ValueLine> DescribeRelayLines(const RadioBackup& r, int item, const RelayNames& names);
std::vector<ValueLine> DescribeLimitLines(const RadioBackup& r, int item, const RelayNames& names);

} // namespace tq6
