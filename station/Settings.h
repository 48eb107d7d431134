#pragma once

#include "Backup.h"
#include "Frame.h"
#include "MessageCodes.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tq6 {

// The settings file of a program file: its path with the extension replaced by ".ini"
// (appended when the name has none).
QString SettingsPathFor(const QString& programPath);

// Where the settings file lives: `chosen` when given (--settings), otherwise tq6config.ini in
// the user's configuration folder ($XDG_CONFIG_HOME/tq6config). A settings file beside the
// program, where earlier versions kept it, is carried over there once, so no name is lost;
// `carriedOver` then names it.
QString ResolveSettingsPath(const QString& chosen, const QString& programPath,
                            QString* carriedOver = nullptr, QString* problem = nullptr);

// The relay names the operator gave, from the settings file ([Radio-n] Relay-m=name); none
// when the file is missing or cannot be used. `problem` gets the reason for the latter: a FIFO,
// a folder, a file larger than kMaxIniFileSize, one that cannot be read.
RelayNames ReadRelayNames(const QString& settingsPath, QString* problem = nullptr);

// The folder of the settings file in the user's configuration folder, and the file in it.
QString DefaultSettingsFolder();

// Creates the folder `folder` (and those above it) for the settings file, readable by this
// user only, as configuration folders are. Returns the reason when it could not.
std::optional<QString> CreateSettingsFolder(const QString& folder);

// The settings file the operator's relay names go to, as the window resolved it.
struct SettingsFile {
    QString path;
    // The user's configuration folder that holds `path`, made when the first entry is saved;
    // empty when the file was chosen (--settings) and its folder is the operator's business.
    QString folder;

    // Sets one entry, making the folder first where needed; the reason when it could not.
    std::optional<QString> write(const QString& section, const QString& key,
                                 const QString& value) const;
};

// The network ports the operator added (File > Add Network Port...), from the settings file's
// [Network] section (Port-1=..., Port-2=...), in the order added; none when the file is
// missing or unreadable; `problem` then gets the reason it could not be read (a FIFO, a folder, a
// file too large), though not for a file that is not there yet. Entries that are no usable
// address are left out.
QStringList ReadNetworkPorts(const QString& settingsPath, QString* problem = nullptr);
// Remembers `address` as the next Port-n of [Network], keeping everything else in the file.
// Returns the reason when the file could not be written.
std::optional<QString> AddNetworkPort(const QString& settingsPath, const QString& address);

} // namespace tq6
