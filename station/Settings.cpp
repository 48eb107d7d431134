#include "Settings.h"

#include "IniFile.h"
#include "NetworkAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tq6 {

QString SettingsPathFor(const QString& programPath) {
    const QFileInfo fi(programPath);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf('.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = fi.path();
    return (dir.isEmpty() || dir == "." ? QString() : dir + '/') + base + ".ini";
}

QString DefaultSettingsFolder() {
    // The program's own folder in the user's configuration folder, whatever name the running
    // program was given.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("tq6config");
}

std::optional<QString> CreateSettingsFolder(const QString& folder) {
    // On a new account not even ~/.config may be there yet. Each missing level is made for
    // this user alone, as the XDG base directory rules ask.
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = absolute.split('/', Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += '/' + part;
        const QByteArray name = QFile::encodeName(at);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create the folder %1: %2")
                .arg(at, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!QFileInfo(absolute).isDir())
        return QStringLiteral("cannot create the folder %1: something else of that name is there")
            .arg(absolute);
    return std::nullopt;
}

QString ResolveSettingsPath(const QString& chosen, const QString& programPath, QString* carriedOver,
                            QString* problem) {
    if (!chosen.isEmpty())
        return chosen;
    const QString folder = DefaultSettingsFolder();
    const QString path = QDir(folder).filePath("tq6config.ini");
    if (QFileInfo::exists(path))
        return path;
    const QString old = SettingsPathFor(programPath);
    const FileContents previous = ReadWholeFile(old, kMaxIniFileSize);
    if (previous.problem == FileProblem::Missing)
        return path;
    if (!previous.ok()) {
        if (problem)
            *problem = previous.reason;
        return path;
    }
    const QByteArray& text = previous.data;
    if (const auto reason = CreateSettingsFolder(folder)) {
        if (problem)
            *problem = *reason;
        return path;
    }
    if (const auto reason = ReplaceFileContents(path, text)) {
        if (problem)
            *problem = *reason;
        return path;
    }
    if (carriedOver)
        *carriedOver = old;
    return path;
}

RelayNames ReadRelayNames(const QString& settingsPath, QString* problem) {
    RelayNames names;
    // A file not there yet holds no names; anything else that cannot be read is said.
    const FileContents file = ReadWholeFile(settingsPath, kMaxIniFileSize);
    if (!file.ok()) {
        if (problem && file.problem != FileProblem::Missing)
            *problem = file.reason;
        return names;
    }
    const QByteArray& text = file.data;
    for (int radio = 1; radio <= kRadioCount; ++radio) {
        const auto entries = IniEntries(text, QStringLiteral("Radio-%1").arg(radio));
        for (int relay = 1; relay <= kRelayCount; ++relay) {
            const auto it = entries.find(QStringLiteral("relay-%1").arg(relay));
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

QStringList ReadNetworkPorts(const QString& settingsPath, QString* problem) {
    // A file not there yet holds no ports; anything else that cannot be read is said.
    const FileContents file = ReadWholeFile(settingsPath, kMaxIniFileSize);
    if (!file.ok()) {
        if (problem && file.problem != FileProblem::Missing)
            *problem = file.reason;
        return {};
    }
    const auto entries = IniEntries(file.data, kNetworkSection);
    QStringList ports;
    for (int n = 1; n <= kMaxNetworkPorts; ++n) {
        const auto it = entries.find(QStringLiteral("port-%1").arg(n));
        if (it == entries.end())
            continue;
        const QString address = it->second.trimmed();
        if (ParseNetworkAddress(address.toStdString()) && !ports.contains(address))
            ports << address;
    }
    return ports;
}

std::optional<QString> AddNetworkPort(const QString& settingsPath, const QString& address) {
    const FileContents file = ReadWholeFile(settingsPath, kMaxIniFileSize);
    // A file that is there but cannot be read is not replaced: its other entries would be lost.
    if (!file.ok() && file.problem != FileProblem::Missing)
        return file.reason;
    const auto entries = IniEntries(file.data, kNetworkSection);
    int n = 1;
    while (entries.count(QStringLiteral("port-%1").arg(n)) && n < kMaxNetworkPorts)
        ++n;
    return WriteIniValue(settingsPath, kNetworkSection, QStringLiteral("Port-%1").arg(n), address);
}

std::optional<QString> SettingsFile::write(const QString& section, const QString& key,
                                           const QString& value) const {
    // Made when the first name is saved, not at start: a new account has no such folder, and
    // merely looking at the window leaves nothing behind.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        if (auto reason = CreateSettingsFolder(folder))
            return reason;
    return WriteIniValue(path, section, key, value);
}

} // namespace tq6
