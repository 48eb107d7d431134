#pragma once

#include "Backup.h"
#include "Frame.h"
#include "MessageCodes.h"

#include <QString>

namespace tq6 {

// The settings file of a program file: its path with the extension replaced by ".ini"
// (appended when the name has none).
QString SettingsPathFor(const QString& programPath);

// The relay names the operator gave, from the settings file ([Radio-n] Relay-m=name); none
// when the file is missing or unreadable.
RelayNames ReadRelayNames(const QString& settingsPath);

} // namespace tq6
