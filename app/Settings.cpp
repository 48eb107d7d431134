/*
 * Finds and reads the settings file. ResolveSettingsPath prefers a path that was chosen; otherwise
 * it uses a fixed file in the user's configuration folder. When that file is missing, it copies
 * once the older file named after the program (from SettingsPathFor) into it. ReadRelayNames and
 * ReadNetworkPorts read one section each through IniEntries, at most 1 MiB of the file.
 * AddNetworkPort writes the next free numbered port key with WriteIniValue.
 */
#include "Settings.h"

#include "IniFile.h"
#include "NetworkAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tq6 {

QString SettingsPathFor(const QString& programPath) {
    const QFileInfo fi(programPath);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf('.');
    // dot > 0 keeps a leading dot as part of the name: "tool.exe" gives "tool", ".tq6" stays
    // ".tq6" and becomes ".tq6.ini".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = fi.path();
    // A program in the working folder, such as "tool" whose path is ".", gets the bare relative
    // name "tool.ini".
    return (dir.isEmpty() || dir == "." ? QString() : dir + '/') + base + ".ini";
}

QString ResolveSettingsPath(const QString& chosen, const QString& programPath, QString* carriedOver,
                            QString* problem) {
    if (!chosen.isEmpty())
        return chosen;
    // The program's own folder in the user's configuration folder, whatever name the running
    // program was given.
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath("tq6config");
    const QString path = QDir(folder).filePath("tq6config.ini");
    // Once the new file exists it always wins, and the older file is never read again.
    if (QFileInfo::exists(path))
        return path;
    const QString old = SettingsPathFor(programPath);
    QFile previous(old);
    // With no readable older file, the new path is returned without creating anything.
    if (!previous.exists() || !previous.open(QIODevice::ReadOnly))
        return path;
    const QByteArray text = previous.read(1 << 20);
    if (!QDir().mkpath(folder)) {
        if (problem)
            *problem = "cannot create " + folder;
        return path;
    }
    // A failed copy is told through `problem`, but the new path is still returned.
    if (const auto reason = ReplaceFileContents(path, text)) {
        if (problem)
            *problem = *reason;
        return path;
    }
    // `carriedOver` is set only when the copy was written.
    if (carriedOver)
        *carriedOver = old;
    return path;
}

RelayNames ReadRelayNames(const QString& settingsPath) {
    RelayNames names;
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    const QByteArray text = file.read(1 << 20); // a settings file is a few kilobytes
    for (int radio = 1; radio <= kRadioCount; ++radio) {
        const auto entries = IniEntries(text, QStringLiteral("Radio-%1").arg(radio));
        for (int relay = 1; relay <= kRelayCount; ++relay) {
            const auto it = entries.find(QStringLiteral("relay-%1").arg(relay));
            // An absent or empty value leaves that relay without a name; radios and relays outside
            // 1..kRadioCount and 1..kRelayCount are never read.
            if (it != entries.end() && !it->second.isEmpty())
                names[radio][relay] = it->second.toStdString();
        }
    }
    return names;
}

namespace {
const QString kNetworkSection = QStringLiteral("Network");
// More than any station has; bounds the scan of a damaged file.
constexpr int kMaxNetworkPorts = 64;
} // namespace

QStringList ReadNetworkPorts(const QString& settingsPath) {
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto entries = IniEntries(file.read(1 << 20), kNetworkSection);
    QStringList ports;
    for (int n = 1; n <= kMaxNetworkPorts; ++n) {
        const auto it = entries.find(QStringLiteral("port-%1").arg(n));
        if (it == entries.end())
            continue;
        const QString address = it->second.trimmed();
        // Trimmed values that do not parse as a network address, or that repeat an earlier one,
        // are skipped, so the list keeps key order without duplicates.
        if (ParseNetworkAddress(address.toStdString()) && !ports.contains(address))
            ports << address;
    }
    return ports;
}

std::optional<QString> AddNetworkPort(const QString& settingsPath, const QString& address) {
    QByteArray text;
    if (QFile file(settingsPath); file.open(QIODevice::ReadOnly))
        text = file.read(1 << 20);
    const auto entries = IniEntries(text, kNetworkSection);
    int n = 1;
    // Takes the first missing number: with port-1 and port-3 present, n is 2. The loop stops at
    // 64, so when all 64 keys exist, Port-64 is rewritten.
    while (entries.count(QStringLiteral("port-%1").arg(n)) && n < kMaxNetworkPorts)
        ++n;
    return WriteIniValue(settingsPath, kNetworkSection, QStringLiteral("Port-%1").arg(n), address);
}

} // namespace tq6
