// What reaches a terminal from the controller, a backup or the settings file cannot steer it.
#include "TerminalText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tq6;

namespace {

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TerminalSafeText : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalSafeText, EscapesWhatCouldSteerTheTerminal) {
    const Case& c = GetParam();
    EXPECT_EQ(TerminalSafe(c.in), c.out);
    // Clean text decodes the same either way; the Qt form agrees wherever the input is UTF-8.
    if (QString::fromUtf8(c.in.data(), qsizetype(c.in.size())).toUtf8().toStdString() == c.in) {
        EXPECT_EQ(TerminalSafe(QString::fromStdString(c.in)).toStdString(), c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalSafeText,
    ::testing::Values(Case{"cleanText", "Yagi 20m / Dipol", "Yagi 20m / Dipol"},
                      Case{"backslash", "Yagi 20m \\ Dipol", "Yagi 20m \\\\ Dipol"},
                      // The text x\e and the bytes x ESC print apart.
                      Case{"escapeLookalike", "x\\e", "x\\\\e"},
                      Case{"umlautStays", "Dip\xC3\xB6l", "Dip\xC3\xB6l"},
                      Case{"retitle", "\x1B]0;owned\x07", "\\e]0;owned\\x07"},
                      Case{"clearScreen", "\x1B[2J", "\\e[2J"},
                      Case{"lineBreaksAndReturns", "a\nb\rc\td", "a\\nb\\rc\\td"},
                      Case{"delete", "x\x7Fy", "x\\x7Fy"},
                      Case{"c1Csi",
                           "x\xC2\x9B"
                           "2J",
                           "x\\x9B2J"},
                      Case{"bidiOverride",
                           "abc\xE2\x80\xAE"
                           "def",
                           "abc\\u202Edef"},
                      Case{"bidiIsolate", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
                      Case{"notUtf8", "An\xFF\xFE", "An\\xFF\\xFE"},
                      Case{"cutSequence", "ab\xC3", "ab\\xC3"},
                      Case{"overlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
                      Case{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                      Case{"nul", std::string("a\0b", 3), "a\\x00b"}),
    [](const auto& info) { return std::string(info.param.name); });

// A message made of values already made safe: their escapes are not written a second time,
// and what the message's own wording carries is still stopped.
TEST(TerminalSafeText, KeepsBackslashesWhenAsked) {
    EXPECT_EQ(TerminalSafe(std::string("x\\e \x1B"), LineBreaks::Keep, Backslashes::Keep),
              "x\\e \\e");
}

TEST(TerminalSafeText, KeepsLineBreaksWhenAsked) {
    EXPECT_EQ(TerminalSafe(std::string("one\ntwo\x1B\n"), LineBreaks::Keep), "one\ntwo\\e\n");
}

TEST(JsonTerminalSafe, StillParsesToTheSameText) {
    QJsonObject o;
    o["name"] = QString::fromUtf8("A\xE2\x80\xAE\x7F\xC2\x85\x1B"
                                  "b");
    const QByteArray json = QJsonDocument(o).toJson();
    const QString shown = JsonTerminalSafe(QString::fromUtf8(json));
    for (const QChar c : shown)
        EXPECT_TRUE(c == '\n' ||
                    (c.unicode() >= 0x20 && c.unicode() != 0x7F &&
                     !(c.unicode() >= 0x80 && c.unicode() < 0xA0) && c.unicode() != 0x202E))
            << std::hex << unsigned(c.unicode());
    EXPECT_EQ(QJsonDocument::fromJson(shown.toUtf8()).object()["name"].toString(),
              o["name"].toString());
}

} // namespace
