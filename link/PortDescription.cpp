/*
 * Builds the text shown about a serial adapter. AdapterFacts keeps only the non-empty fields, and
 * StableNamesOf lists the symlinks in a folder that resolve to the same file as the device.
 */
#include "PortDescription.h"

#include <QDir>
#include <QFileInfo>

namespace tq6 {

QStringList AdapterFacts(const QString& description, const QString& manufacturer,
                         const QString& serialNumber) {
    QStringList facts;
    if (!description.isEmpty())
        facts << description;
    if (!manufacturer.isEmpty())
        facts << "Manufacturer: " + manufacturer;
    if (!serialNumber.isEmpty())
        facts << "Serial number: " + serialNumber;
    return facts;
}

QStringList StableNamesOf(const QString& device, const QString& byIdFolder) {
    const QString target = QFileInfo(device).canonicalFilePath();
    // A missing device has no canonical path. Returning here keeps its empty target from matching
    // dangling links, whose canonical path is empty too.
    if (target.isEmpty())
        return {};
    QStringList names;
    const QDir folder(byIdFolder);
    // The udev rules make each name a symlink to the device (../../ttyUSB0).
    for (const QFileInfo& entry : folder.entryInfoList(QDir::System | QDir::Files, QDir::Name))
        if (entry.isSymLink() && entry.canonicalFilePath() == target)
            names << entry.absoluteFilePath();
    return names;
}

} // namespace tq6
