#include "Settings.h"

#include "IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace tq6 {

QString SettingsPathFor(const QString& programPath) {
    const QFileInfo fi(programPath);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf('.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = fi.path();
    return (dir.isEmpty() || dir == "." ? QString() : dir + '/') + base + ".ini";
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
            if (it != entries.end() && !it->second.isEmpty())
                names[radio][relay] = it->second.toStdString();
        }
    }
    return names;
}

} // namespace tq6
