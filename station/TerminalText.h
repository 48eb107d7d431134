#pragma once

#include <QString>
#include <string>

namespace tq6 {

// Text for a terminal, made harmless: what the controller, a backup or the settings file hold
// may carry escape sequences that retitle or clear the terminal, or bidirectional overrides
// that make a line read differently from what it holds. Every C0 control (line feeds too,
// unless kept), DEL, every C1 control and every bidirectional formatting character is written
// out as an escape: \e for ESC, \t, \r, \n, else \xHH below U+0100 and \uHHHH above. The
// backslash itself is written \\, so that two different texts never print alike (the byte
// ESC and the two characters \e).
//
// A value is made safe once, where it is turned into text; what prints a whole message made of
// such values passes Backslashes::Keep, so that it still stops anything the message's own
// wording could carry without writing the values' escapes a second time.
enum class LineBreaks { Escape, Keep };
enum class Backslashes { Escape, Keep };
QString TerminalSafe(const QString& text, LineBreaks breaks = LineBreaks::Escape,
                     Backslashes backslashes = Backslashes::Escape);
// The same for UTF-8 text; a byte that is not part of UTF-8 is written as \xHH.
std::string TerminalSafe(const std::string& utf8, LineBreaks breaks = LineBreaks::Escape,
                         Backslashes backslashes = Backslashes::Escape);
// A JSON document for a terminal: the same characters written as JSON's own \uHHHH escapes,
// so the document still parses to exactly what it held. Line breaks between its lines stay.
QString JsonTerminalSafe(const QString& json);

} // namespace tq6
