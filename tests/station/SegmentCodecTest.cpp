/*
 * Checks the band segment codec. A three-byte answer decodes to a band and a sixteen-bit limit
 * sent high byte first. A write is encoded as the band followed by the limit. Typed limit text is
 * sorted into accepted, out of range or not an integer.
 */
#include "SegmentCodec.h"

#include <gtest/gtest.h>

using namespace tq6;

namespace {

struct AnswerCase {
    const char* name;
    Bytes payload;
    std::optional<SegmentAnswer> expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class SegmentAnswerTest : public testing::TestWithParam<AnswerCase> {};

// Bytes 1 and 2 form the limit high byte first. For example, 07 D0 is 2000 and D2 F0 is 210 × 256
// + 240 = 54000. A band outside 1 to 12, or fewer than three bytes, gives nullopt, and any bytes
// after the third are ignored.
TEST_P(SegmentAnswerTest, Decodes) {
    EXPECT_EQ(DecodeSegmentAnswer(GetParam().payload), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, SegmentAnswerTest,
    testing::Values(AnswerCase{"band1at2000", {0x01, 0x07, 0xD0}, SegmentAnswer{1, 2000}},
                    AnswerCase{"band12at54000", {0x0C, 0xD2, 0xF0}, SegmentAnswer{12, 54000}},
                    AnswerCase{"zero", {0x04, 0x00, 0x00}, SegmentAnswer{4, 0}},
                    AnswerCase{"largest", {0x04, 0xFF, 0xFF}, SegmentAnswer{4, 65535}},
                    AnswerCase{
                        "extraBytesIgnored", {0x02, 0x0D, 0xAC, 0x99}, SegmentAnswer{2, 3500}},
                    AnswerCase{"band0", {0x00, 0x07, 0xD0}, std::nullopt},
                    AnswerCase{"band13", {0x0D, 0x07, 0xD0}, std::nullopt},
                    AnswerCase{"twoBytes", {0x01, 0x07}, std::nullopt},
                    AnswerCase{"empty", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit 3500 is 0x0DAC, so band 2 encodes as 02 0D AC.
TEST(SegmentWrite, BandThenLimitBigEndian) {
    EXPECT_EQ(EncodeSegmentWrite(2, 3500), (Bytes{0x02, 0x0D, 0xAC}));
    EXPECT_EQ(EncodeSegmentWrite(12, 65535), (Bytes{0x0C, 0xFF, 0xFF}));
    EXPECT_EQ(EncodeSegmentWrite(1, 0), (Bytes{0x01, 0x00, 0x00}));
}

struct EntryCase {
    const char* name;
    std::string text;
    SegmentEntry expected;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

class SegmentEntryTest : public testing::TestWithParam<EntryCase> {};

// The whole text must be an optional sign followed by ASCII digits that fit in int32, or the
// result is NotAnInteger. A value that fits int32 but lies outside 0 to 65535 is OutOfRange.
// Leading zeros, "+14" and "-0" are accepted. Every result that is not Ok carries the value 0.
TEST_P(SegmentEntryTest, Reads) {
    EXPECT_EQ(ParseSegmentEntry(GetParam().text), GetParam().expected);
}

// Short aliases keep each table row on one line.
constexpr auto Ok = SegmentEntry::Ok;
constexpr auto Bad = SegmentEntry::NotAnInteger;
constexpr auto Range = SegmentEntry::OutOfRange;

INSTANTIATE_TEST_SUITE_P(
    Texts, SegmentEntryTest,
    testing::Values(
        EntryCase{"plain", "3500", {Ok, 3500}}, EntryCase{"zero", "0", {Ok, 0}},
        EntryCase{"largest", "65535", {Ok, 65535}}, EntryCase{"leadingZeros", "007", {Ok, 7}},
        EntryCase{"plusSign", "+14", {Ok, 14}}, EntryCase{"minusZero", "-0", {Ok, 0}},
        EntryCase{"justAbove16Bits", "65536", {Range, 0}},
        EntryCase{"int32Max", "2147483647", {Range, 0}}, EntryCase{"negative", "-1", {Range, 0}},
        EntryCase{"int32Min", "-2147483648", {Range, 0}},
        EntryCase{"beyondInt32", "2147483648", {Bad, 0}},
        EntryCase{"belowInt32", "-2147483649", {Bad, 0}},
        EntryCase{"manyDigits", "99999999999999999999999", {Bad, 0}},
        EntryCase{"empty", "", {Bad, 0}}, EntryCase{"signOnly", "-", {Bad, 0}},
        EntryCase{"letters", "abc", {Bad, 0}}, EntryCase{"trailingText", "3500k", {Bad, 0}},
        EntryCase{"decimalPoint", "3.5", {Bad, 0}}, EntryCase{"space", " 3500", {Bad, 0}},
        EntryCase{"hexPrefix", "0x10", {Bad, 0}},
        EntryCase{"nonAsciiDigits", "\xD9\xA3", {Bad, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
