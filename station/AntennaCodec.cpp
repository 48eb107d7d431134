/*
 * Converts antenna data between the station's values and the controller's message payloads: the
 * per-band antenna table, antenna names, and checks of name text. All name text goes through the
 * strict UTF-8 decoder further down. CheckNameText refuses what is not clean text, ReadableName
 * replaces what cannot be shown, and FitAntennaName cuts a name at a character boundary and pads
 * it with blanks to the stored size.
 */
#include "AntennaCodec.h"

#include "MessageCodes.h"

#include <algorithm>

namespace tq6 {

// Only the low byte of each choice is kept, so 3 goes out as 0x03 and the typed-text marker -1
// goes out as 0xFF.
Bytes EncodeAntennaTable(const AntennaChoiceRow& chosen) {
    Bytes out;
    out.reserve(chosen.size());
    for (int position : chosen)
        out.push_back(static_cast<std::uint8_t>(position & 0xFF));
    return out;
}

std::optional<AntennaTableRow> DecodeAntennaTable(const Bytes& payload) {
    AntennaTableRow row;
    if (payload.size() < row.size() + 1)
        return std::nullopt;
    for (std::size_t band = 0; band < row.size(); ++band) {
        // The payload index is shifted by one to skip the controller's leading byte; a value above
        // kAntennaCount leaves that band's optional empty.
        const int antenna = payload[band + 1];
        if (antenna <= kAntennaCount)
            row[band] = antenna;
    }
    return row;
}

std::string CutToUtf8Bytes(std::string_view utf8, std::size_t maxBytes) {
    // Example: "né" is 6E C3 A9; with maxBytes 2, keep starts at 2 where A9 is a continuation
    // byte, so keep drops to 1 and the result is "n". When the whole string fits, keep equals its
    // size and nothing is checked.
    std::size_t keep = std::min(utf8.size(), maxBytes);
    // Back off while the cut would fall on a continuation byte (10xxxxxx) of a character.
    while (keep > 0 && keep < utf8.size() &&
           (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80)
        --keep;
    return std::string(utf8.substr(0, keep));
}

std::string FitAntennaName(std::string_view utf8) {
    // A name shorter than ten bytes grows with blanks, so "Yagi" is stored as "Yagi" followed by
    // six spaces.
    std::string name = CutToUtf8Bytes(utf8, kAntennaNameBytes);
    name.resize(kAntennaNameBytes, ' ');
    return name;
}

namespace {

// One character of strict UTF-8 at `at` (no overlong forms, surrogates or values past
// U+10FFFF): its code point and length, or length 0 where the bytes are not UTF-8.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

Decoded DecodeUtf8(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // The lead byte's top bits give the length; a continuation byte (10xxxxxx) or a lead of
    // 11111xxx in this position is rejected. `least` is the smallest code point that needs this
    // length, and it is used below to reject overlong forms.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return {};
    }
    // A sequence cut short by the end of the string counts as not UTF-8.
    if (at + length > s.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {};
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Example: C0 80 decodes to 0, which is below 0x80, so it is overlong; ED A0 80 decodes to
    // U+D800, which is a surrogate; both are rejected.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {code, length};
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Writes at most three bytes; every call in this file passes a value below U+10000.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// Encoding and control characters are checked before length, so a long text with a bad byte
// reports NotUtf8. Length counts bytes: five two-byte characters are exactly ten.
NameTextCheck CheckNameText(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = DecodeUtf8(bytes, at);
        if (d.length == 0)
            return {NameTextProblem::NotUtf8};
        if (IsControl(d.code))
            return {NameTextProblem::ControlCharacter, d.code};
        at += d.length;
    }
    if (bytes.size() > kAntennaNameBytes)
        return {NameTextProblem::TooLong};
    return {};
}

std::string ReadableName(std::string_view bytes) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = DecodeUtf8(bytes, at);
        // Only one byte is skipped, so each bad byte gives one U+FFFD and decoding picks up again
        // at the next byte.
        if (d.length == 0) {
            AppendUtf8(out, kReplacement);
            ++at;
            continue;
        }
        // A C0 control maps to its picture, so tab (0x09) becomes U+2409; DEL's picture U+2421
        // does not follow that offset, so it has its own case.
        if (d.code < 0x20)
            AppendUtf8(out, 0x2400 + d.code);
        else if (d.code == 0x7F)
            AppendUtf8(out, 0x2421);
        else if (IsControl(d.code))
            AppendUtf8(out, kReplacement);
        else
            out.append(bytes.substr(at, d.length));
        at += d.length;
    }
    return out;
}

Bytes EncodeAntennaNameWrite(int antenna, std::string_view utf8) {
    return Prefixed(static_cast<std::uint8_t>(antenna), FitAntennaName(utf8));
}

std::optional<ReceivedAntennaName> DecodeAntennaName(const Bytes& payload) {
    if (payload.size() < 2)
        return std::nullopt;
    // Byte 0 is the antenna number and every later byte is the name, so at least one name byte is
    // required.
    const int antenna = payload[0];
    if (antenna < 1 || antenna > kAntennaCount)
        return std::nullopt;
    return ReceivedAntennaName{antenna, std::string(payload.begin() + 1, payload.end())};
}

} // namespace tq6
