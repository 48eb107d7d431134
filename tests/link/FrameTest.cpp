/*
 * Checks the text form of frames in both directions: FormatFrame and FormatReply write lines, and
 * DecodeReply, IsWholeReply and DecodeRequest read them, each against a table of lines and the
 * result expected for each. Replies are read leniently by fixed positions, and a separate check
 * tells whether every hex position held a digit. Requests are read strictly. The FormatReply round
 * trip ties the writer to the reader.
 */
#include "Frame.h"

#include "MessageCodes.h"

#include <gtest/gtest.h>

using namespace tq6;

struct FormatCase {
    std::uint8_t address;
    std::uint8_t code;
    Bytes payload;
    std::string expected;
};

// Googletest prints the parameter this way when a case fails; the final carriage return is left
// off so the output stays on one line.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.expected.substr(0, c.expected.size() - 1);
}

class FormatFrameTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFrameTest, WritesExactFrame) {
    const auto& c = GetParam();
    EXPECT_EQ(FormatFrame(c.address, c.code, c.payload), c.expected);
}

// Each payload byte becomes two upper-case hex digits after H, and characters are written by their
// code: address 0x18, code 0x4E and payload {0x05, 'Y', 'a'} give R18, T4E and H055961. An empty
// payload puts H directly before the bracket.
INSTANTIATE_TEST_SUITE_P(
    Frames, FormatFrameTest,
    ::testing::Values(FormatCase{0x19, 0x03, {}, "[R19T03H]\r"},
                      FormatCase{0x1A, 0x08, {0x03}, "[R1AT08H03]\r"},
                      FormatCase{0x19, 0x21, {0x00, 0xFF}, "[R19T21H00FF]\r"},
                      FormatCase{0x18, 0x4E, {0x05, 'Y', 'a'}, "[R18T4EH055961]\r"},
                      FormatCase{0x1C, 0x0E, {0x01, 0x01, 0x02}, "[R1CT0EH010102]\r"}));

// Anything but 0-9 and A-F counts as 0, lower-case letters included; HexPairValue takes its first
// digit as the high half, so 'A','f' gives 0xA0.
TEST(HexDigits, OnlyUpperCaseDigitsCount) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('a'), 0);
    EXPECT_EQ(HexDigitValue('f'), 0);
    EXPECT_EQ(HexDigitValue('G'), 0);
    EXPECT_EQ(HexDigitValue('\0'), 0);
    EXPECT_EQ(HexPairValue('A', 'f'), 0xA0);
    EXPECT_EQ(HexPairValue('5', 'E'), 0x5E);
}

struct DecodeCase {
    const char* name;
    std::string line;
    std::uint8_t expectedAddress;
    bool accepted;
    TNetPacket packet; // checked only when accepted
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeReplyTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReplyTest, ChecksAndDecodes) {
    const auto& c = GetParam();
    TNetPacket p;
    // An accepted line is compared as a whole packet, so this code and this two-byte payload must
    // both be overwritten, and the payload must be emptied when the line carries none.
    p.Code = 0x55; // stale contents must not leak through
    p.Payload = {9, 9};
    const bool ok = DecodeReply(c.line, c.expectedAddress, p);
    EXPECT_EQ(ok, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(p, c.packet);
    }
}

// Reply layout by position: any character at 0, T at 1, code at 2-3, R at 4, route at 5-6, address
// at 7-8, H at 9, header at 10-11, M at 12, payload pairs from 13, so 13 characters is the
// shortest line accepted. A pair is read only while two characters remain and its first is a
// digit; a non-digit second counts 0 ("5]" gives 0x50), and "a2" or "]g" ends the payload. A line
// whose address differs from the one asked for is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, DecodeReplyTest,
    ::testing::Values(
        DecodeCase{"status", "[T87R0019H00M01]", 0x19, true, {0x87, 0x00, 0x19, 0x00, {0x01}}},
        DecodeCase{"anyLead", "xT87R0019H00M01", 0x19, true, {0x87, 0x00, 0x19, 0x00, {0x01}}},
        DecodeCase{"routeAndHeaderKept",
                   "[TD0R7F1AHC3M0206",
                   0x1A,
                   true,
                   {0xD0, 0x7F, 0x1A, 0xC3, {0x02, 0x06}}},
        DecodeCase{"noPayload13Chars", "[TA9R0019H00M", 0x19, true, {0xA9, 0, 0x19, 0, {}}},
        DecodeCase{"twelveChars", "[TA9R0019H00", 0x19, false, {}},
        DecodeCase{"lowerT", "[t87R0019H00M01", 0x19, false, {}},
        DecodeCase{"noR", "[T87X0019H00M01", 0x19, false, {}},
        DecodeCase{"noH", "[T87R0019X00M01", 0x19, false, {}},
        DecodeCase{"noM", "[T87R0019H00X01", 0x19, false, {}},
        DecodeCase{"otherRadio", "[T87R0019H00M01", 0x1B, false, {}},
        DecodeCase{"noRadioChosen", "[T87R0018H00M01", 0x18, true, {0x87, 0, 0x18, 0, {1}}},
        DecodeCase{"lowerCodeIsZero", "[Ta7R0019H00M", 0x19, true, {0x07, 0, 0x19, 0, {}}},
        DecodeCase{
            "lowerFirstEndsPayload", "[TA2R0019H00M01a2", 0x19, true, {0xA2, 0, 0x19, 0, {0x01}}},
        DecodeCase{"lowerSecondIsZero", "[TA2R0019H00MAf", 0x19, true, {0xA2, 0, 0x19, 0, {0xA0}}},
        DecodeCase{
            "oddBeforeBracket", "[TA2R0019H00M012]", 0x19, true, {0xA2, 0, 0x19, 0, {0x01, 0x20}}},
        DecodeCase{"oddDigitAtEnd", "[TA2R0019H00M015", 0x19, true, {0xA2, 0, 0x19, 0, {0x01}}},
        DecodeCase{"oddBracketPair", "[TA2R0019H00M5]", 0x19, true, {0xA2, 0, 0x19, 0, {0x50}}},
        DecodeCase{"trailerIgnored",
                   "[TCBR0019H00M3132]garbage99",
                   0x19,
                   true,
                   {0xCB, 0, 0x19, 0, {0x31, 0x32}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused empty line leaves the packet as it was; the table's refused cases make no claim about
// the packet.
TEST(DecodeReply, EmptyLineLeavesPacketAlone) {
    TNetPacket p;
    p.Code = 0x42;
    EXPECT_FALSE(DecodeReply("", 0x19, p));
    EXPECT_EQ(p.Code, 0x42);
}

// The arguments run code, address, payload, route, header, while the packet lists code, route,
// address, header, payload. The byte 0x0D is written as the digits 0D, so it cannot end the line
// early; the carriage return that FormatReply appends is cut off before decoding.
TEST(FormatReply, RoundTripsThroughDecoder) {
    const Bytes payload{0x00, 0x0D, 0xFF, 0x7F};
    const std::string line = FormatReply(0xA6, 0x1C, payload, 0x12, 0x34);
    ASSERT_EQ(line.back(), '\r');
    TNetPacket p;
    ASSERT_TRUE(DecodeReply(std::string_view(line).substr(0, line.size() - 1), 0x1C, p));
    EXPECT_EQ(p, (TNetPacket{0xA6, 0x12, 0x1C, 0x34, payload}));
}

// Lines DecodeReply takes: which are whole enough for a value to be kept. Two corruptions of
// one reply that decode alike ("0Z" and "0N" are both 0x00) are both refused.
struct WholeCase {
    const char* name;
    std::string line;
    bool whole;
};

class WholeReplyTest : public ::testing::TestWithParam<WholeCase> {};

// Each line must first be accepted by DecodeReply, so IsWholeReply is judged only on lines the
// decoder takes: "0100:7D0" decodes as 0x01, 0x00 and stops there, yet the line is not whole, and
// a lone final digit that the decoder drops also makes the line not whole.
TEST_P(WholeReplyTest, EveryHexPositionIsADigit) {
    const WholeCase& c = GetParam();
    TNetPacket p;
    ASSERT_TRUE(DecodeReply(c.line, 0x1A, p)) << c.line;
    EXPECT_EQ(IsWholeReply(c.line), c.whole) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WholeReplyTest,
    ::testing::Values(WholeCase{"clean", "[TAAR001AH00M010007D0]", true},
                      WholeCase{"noPayload", "[TA9R001AH00M]", true},
                      WholeCase{"anyLead", "xTAAR001AH00M010007D0]", true},
                      WholeCase{"otherTrailer", "[TAAR001AH00M0100!", true},
                      WholeCase{"secondDigitLetter", "[TAAR001AH00M010ZD0]", false},
                      WholeCase{"secondDigitOtherLetter", "[TAAR001AH00M010ND0]", false},
                      WholeCase{"lowerCase", "[TAAR001AH00M0100d0]", false},
                      WholeCase{"codeDigit", "[TAzR001AH00M010007D0]", false},
                      WholeCase{"routeDigit", "[TAAR0_1AH00M010007D0]", false},
                      WholeCase{"headerDigit", "[TAAR001AH0 M010007D0]", false},
                      WholeCase{"payloadCutShort", "[TAAR001AH00M0100:7D0]", false},
                      WholeCase{"oddDigits", "[TAAR001AH00M010007D0A", false},
                      WholeCase{"versionCutShort", "[TCBR001AH00M54512D362076#E30]", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RequestCase {
    std::string line;
    std::optional<RequestFrame> expected;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class DecodeRequestTest : public ::testing::TestWithParam<RequestCase> {};

// Unlike the reply reader, this reader refuses the whole line for a lower-case letter, an odd
// number of payload digits, a missing closing bracket or any text after it, and it also refuses an
// empty line and non-ASCII bytes.
TEST_P(DecodeRequestTest, StrictOnTheControllerSide) {
    EXPECT_EQ(DecodeRequest(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DecodeRequestTest,
    ::testing::Values(RequestCase{"[R19T03H]", RequestFrame{0x19, 0x03, {}}},
                      RequestCase{"[R1AT08H03]", RequestFrame{0x1A, 0x08, {0x03}}},
                      RequestCase{"[R19T21H020394010000010303]",
                                  RequestFrame{0x19, 0x21, {2, 3, 0x94, 1, 0, 0, 1, 3, 3}}},
                      RequestCase{"[R19T03H", std::nullopt},
                      RequestCase{"[R19T03H0]", std::nullopt},
                      RequestCase{"[r19T03H]", std::nullopt},
                      RequestCase{"[R1aT03H]", std::nullopt},
                      RequestCase{"[R19T03H]x", std::nullopt}, RequestCase{"", std::nullopt},
                      RequestCase{"\x80\xFF", std::nullopt}));
