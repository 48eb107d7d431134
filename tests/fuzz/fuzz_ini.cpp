// The settings file edit: tq6::IniWithValue(text, section, key, value) on any text, with the
// input split at NUL bytes into those four parts.
//
// Invariants, checked with a small reader of its own:
// - the result holds the line key=value, the value's line breaks turned into blanks;
// - reading the result for that section and key gives that value;
// - every line of the original text is still there, in order, except the one line that held
//   the key before.
//
// The tool's section and key names are its own constants ("Radio-1", "Relay-5"), never typed
// text, so the invariants are checked only for names that can stand in an INI file as they
// are: no line breaks, no blanks around them, a key without "=" that does not start like a
// comment or a section header, a section without "]". Other names are still passed, to look
// for crashes.

#include "FuzzCheck.h"
#include "IniFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// Lines without their LF; a final LF ends the last line rather than starting an empty one.
QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n'))
        lines.removeLast();
    return lines;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArray Trim(const QByteArray& s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && IsBlank(s[from]))
        ++from;
    while (to > from && IsBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

// Names match without regard to ASCII case.
bool SameName(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct Found {
    qsizetype line = -1;
    QByteArray value; // everything after the first "=", without the line's CR
};

// The first entry `key` in a section named `section` (a name given twice is one section): a
// line "[name]" opens a section, ";" and "#" start comments, a UTF-8 byte-order mark may open
// the file.
Found Read(const QList<QByteArray>& lines, const QByteArray& section, const QByteArray& key) {
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines[i];
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (i == 0 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        const QByteArray t = Trim(raw);
        if (t.startsWith('[') && t.contains(']')) {
            inSection = SameName(Trim(t.mid(1, t.indexOf(']') - 1)), section);
            continue;
        }
        if (!inSection || t.startsWith(';') || t.startsWith('#'))
            continue;
        const qsizetype eq = raw.indexOf('=');
        if (eq < 0 || Trim(raw.left(eq)).isEmpty())
            continue;
        if (SameName(Trim(raw.left(eq)), key))
            return {i, raw.mid(eq + 1)};
    }
    return {};
}

bool HasLineBreak(const QByteArray& s) {
    return s.contains('\n') || s.contains('\r');
}

bool UsableNames(const QByteArray& section, const QByteArray& key) {
    return !HasLineBreak(section) && !section.contains(']') && Trim(section) == section &&
           !key.isEmpty() && !HasLineBreak(key) && !key.contains('=') && Trim(key) == key &&
           !key.startsWith(';') && !key.startsWith('#') && !key.startsWith('[');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> parts = input.split('\0');
    while (parts.size() < 4)
        parts.append(QByteArray());
    const QByteArray text(parts[0].constData(), parts[0].size());
    const QString section = QString::fromUtf8(parts[1]);
    const QString key = QString::fromUtf8(parts[2]);
    const QString value = QString::fromUtf8(parts[3]);

    const QByteArray result = tq6::IniWithValue(text, section, key, value);
    FUZZ_CHECK(result.endsWith('\n'));

    const QByteArray sectionUtf8 = section.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    if (!UsableNames(sectionUtf8, keyUtf8))
        return 0;

    // Every line break one blank; CRLF is one break.
    QString flat = value;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray expected = flat.toUtf8();

    const QList<QByteArray> before = Lines(text);
    const QList<QByteArray> after = Lines(result);
    const Found old = Read(before, sectionUtf8, keyUtf8);
    const Found now = Read(after, sectionUtf8, keyUtf8);
    FUZZ_CHECK(now.line >= 0);
    FUZZ_CHECK(now.value == expected);
    QByteArray entry = after[now.line];
    if (entry.endsWith('\r'))
        entry.chop(1);
    FUZZ_CHECK(entry == keyUtf8 + '=' + expected);

    // The original lines, but the one replaced, as a subsequence of the result. A last line
    // without a break gets one: the CR of CRLF text.
    const bool crlf = text.contains("\r\n");
    qsizetype at = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (i == old.line)
            continue;
        QByteArray line = before[i];
        if (i == before.size() - 1 && !text.endsWith('\n') && crlf)
            line += '\r';
        while (at < after.size() && after[at] != line)
            ++at;
        FUZZ_CHECK(at < after.size());
        ++at;
    }
    // At most the entry, a section header and a blank line before it were added.
    FUZZ_CHECK(after.size() <= before.size() + 3);
    FUZZ_CHECK(old.line < 0 ? after.size() > before.size() : after.size() == before.size());
    return 0;
}
