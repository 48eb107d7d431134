#include "TerminalText.h"

#include <QList>
#include <cstdio>
#include <string_view>
#include <utility>

namespace tq6 {

namespace {

bool IsBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// A line feed depends only on `breaks`; under Keep it passes even though it is below 0x20.
bool NeedsEscape(char32_t c, LineBreaks breaks) {
    if (c == '\n')
        return breaks == LineBreaks::Escape;
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || IsBidiControl(c);
}

QString Escape(char32_t c) {
    switch (c) {
    case 0x1B:
        return QStringLiteral("\\e");
    case '\t':
        return QStringLiteral("\\t");
    case '\r':
        return QStringLiteral("\\r");
    case '\n':
        return QStringLiteral("\\n");
    default:
        break;
    }
    char text[16];
    if (c < 0x100)
        std::snprintf(text, sizeof text, "\\x%02X", unsigned(c));
    else
        std::snprintf(text, sizeof text, "\\u%04X", unsigned(c));
    return QString::fromLatin1(text);
}

// The code point at the start of `s` and its length in bytes; length 0 when `s` does not start
// with a well-formed sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, or past U+10FFFF).
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view s) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t n = 0;
    char32_t c = 0;
    char32_t least = 0;
    // Example: "ö" is C3 B6. 0xC3 & 0xE0 is 0xC0, so n = 2 and c = 3. Then c = (3 << 6) | 0x36 =
    // 0xF6, which is at least 0x80, so {U+00F6, 2} is returned.
    if ((lead & 0xE0) == 0xC0) {
        n = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (s.size() < n)
        return {0, 0};
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (b(k) & 0x3F);
    }
    // `least` refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it gives length
    // 0.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, n};
}

} // namespace

QString TerminalSafe(const QString& text, LineBreaks breaks, Backslashes backslashes) {
    QString out;
    out.reserve(text.size());
    // toUcs4 joins surrogate pairs, so NeedsEscape sees whole code points, not halves.
    for (const char32_t c : text.toUcs4()) {
        if (c == '\\' && backslashes == Backslashes::Escape)
            out += QStringLiteral("\\\\");
        else if (NeedsEscape(c, breaks))
            out += Escape(c);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString JsonTerminalSafe(const QString& json) {
    QString out;
    out.reserve(json.size());
    for (const char32_t c : json.toUcs4()) {
        if (NeedsEscape(c, LineBreaks::Keep)) {
            char text[16];
            std::snprintf(text, sizeof text, "\\u%04X", unsigned(c));
            out += QString::fromLatin1(text);
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

std::string TerminalSafe(const std::string& utf8, LineBreaks breaks, Backslashes backslashes) {
    // A byte that is not part of a well-formed UTF-8 sequence is shown as itself (\xHH): a
    // replacement character would hide what the file or the device holds.
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto [c, n] = DecodeUtf8(std::string_view(utf8).substr(i));
        if (n == 0) {
            // The single byte is below 0x100, so it comes out as \xHH, and the loop moves on by
            // one byte.
            out += Escape(static_cast<unsigned char>(utf8[i])).toStdString();
            ++i;
            continue;
        }
        if (c == '\\' && backslashes == Backslashes::Escape)
            out += "\\\\";
        else if (NeedsEscape(c, breaks))
            out += Escape(c).toStdString();
        else
            out.append(utf8, i, n);
        i += n;
    }
    return out;
}

} // namespace tq6
