#pragma once

#include "Sections.h"

// Each section in a backup file and readably, for the section table. Each section's pair lives
// in its own file: SetupSection.cpp, NamesSection.cpp, DefaultsSection.cpp, RelaysSection.cpp
// and LimitsSection.cpp.
namespace tq6 {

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
