#pragma once

// Files a test writes for the tool to read, and reads back from it.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tq6::testing {

// Empty when the file cannot be read.
inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// An Intel HEX file of `bytes` data bytes from address 0 in records of 16, byte i being
// i * step (mod 256): another step, another image of the same size.
inline QByteArray PatternHex(int bytes, int step) {
    QByteArray hex;
    for (int address = 0; address < bytes; address += 16) {
        QByteArray record;
        record.append(char(16))
            .append(char(address >> 8))
            .append(char(address & 0xFF))
            .append('\0');
        for (int i = 0; i < 16; ++i)
            record.append(char((address + i) * step & 0xFF));
        int sum = 0;
        for (const char c : record)
            sum += static_cast<unsigned char>(c);
        record.append(char(-sum & 0xFF));
        hex += ':' + record.toHex().toUpper() + '\n';
    }
    return hex + ":00000001FF\n";
}

} // namespace tq6::testing
