#pragma once

#include <QString>
#include <QStringList>

namespace tq6 {

// The facts QSerialPortInfo gives of an adapter, one a line, the empty ones left out:
// the description, "Manufacturer: ..." and "Serial number: ...".
QStringList AdapterFacts(const QString& description, const QString& manufacturer,
                         const QString& serialNumber);

// The stable names (the symlinks in `byIdFolder`, normally /dev/serial/by-id) that lead to
// `device`, sorted; none when the folder is missing or names none of them.
QStringList StableNamesOf(const QString& device, const QString& byIdFolder);

} // namespace tq6
