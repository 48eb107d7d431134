#pragma once

#include "Frame.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tq6 {

// The controller keeps ten bytes per antenna name.
inline constexpr std::size_t kAntennaNameBytes = 10;

// Chosen antenna of each band in band order: 0 for none, 1 to 8, or -1 when the operator
// typed text instead of choosing an entry.
using AntennaChoiceRow = std::array<int, 12>;

// A received table: the antenna for each band, or nothing where the byte is no antenna number
// the boxes know (9 and above), so that band keeps what it shows.
using AntennaTableRow = std::array<std::optional<int>, 12>;

// AntennaTableWrite payload: one byte per band, no leading byte; each value is cut to one byte,
// so a band without a chosen entry goes out as 0xFF.
Bytes EncodeAntennaTable(const AntennaChoiceRow& chosen);

// AntennaTableReply / AntennaTableWritten / DefaultsRestored(section 2) payload: byte 0 is the
// controller's own and skipped, bytes 1 to 12 are the bands, anything after is ignored. Nothing
// when the table is incomplete (fewer than 13 bytes).
std::optional<AntennaTableRow> DecodeAntennaTable(const Bytes& payload);

// The longest run of whole characters from the start of `utf8` that fits in `maxBytes`.
std::string CutToUtf8Bytes(std::string_view utf8, std::size_t maxBytes);

// The name as the controller stores it: cut to at most ten UTF-8 bytes without splitting a
// character, then filled with blanks to exactly ten bytes. The input is expected to be UTF-8.
std::string FitAntennaName(std::string_view utf8);

// What a name given as text may hold (typed in the name dialog, or the text of a backup's name):
// UTF-8 of at most ten bytes without control characters (U+0000 to U+001F, U+007F to U+009F),
// so that it is one line that shows as it is. The controller itself stores any ten bytes; a
// stored name that breaks this rule is not clean text, and a backup keeps it byte for byte.
enum class NameTextProblem { None, TooLong, NotUtf8, ControlCharacter };
struct NameTextCheck {
    NameTextProblem problem = NameTextProblem::None;
    char32_t character = 0; // the first control character, for ControlCharacter
};
NameTextCheck CheckNameText(std::string_view bytes);
inline bool IsCleanNameText(std::string_view bytes) {
    return CheckNameText(bytes).problem == NameTextProblem::None;
}

// Any stored name as text people can read, always clean of control characters: UTF-8 as it is,
// C0 controls and DEL as their pictures (U+2400 to U+2421: ESC shows as U+241B), everything
// else that is not clean (C1 controls, bytes that are not UTF-8) as U+FFFD. Only the exact
// bytes say what the name is when it is not clean text.
std::string ReadableName(std::string_view bytes);

// AntennaNameWrite payload: the antenna number, then the fitted name.
Bytes EncodeAntennaNameWrite(int antenna, std::string_view utf8);

struct ReceivedAntennaName {
    int antenna = 0;
    std::string name; // every remaining byte, blanks included
};

// AntennaNameReply / AntennaNameWritten payload; nothing for an antenna number outside 1 to 8
// or a reply without a name.
std::optional<ReceivedAntennaName> DecodeAntennaName(const Bytes& payload);

} // namespace tq6
