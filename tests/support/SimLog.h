#pragma once

// Reading tq6-sim's --verbose log: what the host sent while the line ran at the boot loader's
// speed, and how often Program was pressed.

#include <QRegularExpression>
#include <QString>

namespace tq6::testing {

// The host's bytes (as the log prints them: "\r", "\x00") sent at 19200 baud, from `from` on.
inline QString BootLoaderTraffic(const QString& log, qsizetype from = 0) {
    static const QRegularExpression line(R"(^\[[ 0-9.]+\] (line speed|host->) (.*)$)",
                                         QRegularExpression::MultilineOption);
    QString bytes;
    bool bootLoaderSpeed = false;
    for (auto it = line.globalMatch(log.mid(from)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == "line speed")
            bootLoaderSpeed = m.captured(2).trimmed() == "19200";
        else if (bootLoaderSpeed)
            bytes += m.captured(2);
    }
    return bytes;
}

inline int ProgramPresses(const QString& log) {
    return int(log.count("Program button pressed"));
}

// The boot-loader commands among `traffic`, the escaped argument bytes left out.
inline QString CommandLetters(QString traffic) {
    traffic.remove(QRegularExpression(R"(\\x[0-9A-F]{2}|\\r)"));
    return traffic;
}

} // namespace tq6::testing
