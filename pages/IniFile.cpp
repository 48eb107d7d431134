#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace tq6 {

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// A line of the file without its line break (and without a byte-order mark on the first).
QByteArray content(QByteArray line, bool first) {
    if (line.endsWith('\r'))
        line.chop(1);
    if (first && line.startsWith(kBom))
        line.remove(0, kBom.size());
    return line.trimmed();
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Name of a section header line, or nothing.
std::optional<QByteArray> sectionName(const QByteArray& trimmed) {
    if (!trimmed.startsWith('['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

bool isComment(const QByteArray& trimmed) {
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

} // namespace

QByteArray IniWithValue(const QByteArray& text, const QString& section, const QString& key,
                        const QString& value) {
    const QByteArray eol = text.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = text.split('\n');
    const bool endedWithBreak = text.isEmpty() || text.endsWith('\n');
    // Lines keep the CR of CRLF files; the lines we add or replace get one too.
    const QByteArray lineEnd = eol == "\r\n" ? QByteArray("\r") : QByteArray();
    if (endedWithBreak)
        lines.removeLast(); // the empty piece after the last break
    else
        lines.last() += lineEnd; // the last line gets the break it lacked

    QString flat = value;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray sectionUtf8 = section.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    const QByteArray entry = keyUtf8 + '=' + flat.toUtf8() + lineEnd;

    qsizetype firstSectionEnd = -1; // index after the last entry of the first matching section
    qsizetype keyLine = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray t = content(lines[i], i == 0);
        if (const auto name = sectionName(t)) {
            if (inSection && firstSectionEnd < 0)
                firstSectionEnd = i;
            inSection = sameName(*name, sectionUtf8);
            if (inSection && firstSectionEnd < 0)
                firstSectionEnd = -2; // found, end not known yet
            continue;
        }
        if (!inSection || t.isEmpty() || isComment(t))
            continue;
        const qsizetype eq = t.indexOf('=');
        if (eq > 0 && sameName(t.left(eq).trimmed(), keyUtf8)) {
            keyLine = i;
            break;
        }
    }
    if (inSection && firstSectionEnd == -2)
        firstSectionEnd = lines.size();

    if (keyLine >= 0) {
        lines[keyLine] = entry;
    } else if (firstSectionEnd >= 0) {
        // After the section's last non-blank line, so a blank line before the next header stays.
        qsizetype at = firstSectionEnd;
        while (at > 0 && content(lines[at - 1], at - 1 == 0).isEmpty())
            --at;
        lines.insert(at, entry);
    } else {
        if (!lines.isEmpty() && !content(lines.last(), lines.size() == 1).isEmpty())
            lines.append(lineEnd);
        lines.append('[' + sectionUtf8 + ']' + lineEnd);
        lines.append(entry);
    }

    return lines.join('\n') + '\n';
}

std::optional<QString> WriteIniValue(const QString& path, const QString& section,
                                     const QString& key, const QString& value) {
    QByteArray old;
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("a folder of that name is in the way");
    if (info.exists()) {
        // A file we cannot read must not be replaced: its other entries would be lost.
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return in.errorString();
        old = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return in.errorString();
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    const QByteArray text = IniWithValue(old, section, key, value);
    if (out.write(text) != text.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return reason;
    }
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}

} // namespace tq6
