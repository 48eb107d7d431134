/*
 * Checks the radio setup codec against tables of cases: a RadioSetup encoded to its nine-byte
 * record, a nine-byte reply decoded to an update that keeps only fields in range, and CI-V
 * addresses turned between two hex digits of text and a byte. Each table feeds a parameterised
 * suite. The lambda after each table makes the case's name the test's name, and the PrintTo
 * overloads make a failure show that name instead of the case's bytes.
 */
#include "RadioSetupCodec.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace tq6;

namespace {

// One encoding row: the setup to encode and the record it must yield. The Defaults row shows that
// a value-initialised setup encodes as eight zero bytes and a final 0x01.
struct EncodeCase {
    const char* name;
    RadioSetup setup;
    Bytes record;
};

// Names the case instead of dumping its bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeRadioSetupTest : public testing::TestWithParam<EncodeCase> {};

// Record layout, traced with Icom94: type 2, baud 3, the CI-V byte 0x94, the four flags as one 0/1
// byte each (true, false, false, true gives 01 00 00 01), then the last two fields 3 and 3.
TEST_P(EncodeRadioSetupTest, GivesTheNineByteRecord) {
    EXPECT_EQ(EncodeRadioSetup(GetParam().setup), GetParam().record);
}

INSTANTIATE_TEST_SUITE_P(
    Records, EncodeRadioSetupTest,
    testing::Values(
        EncodeCase{"Defaults", {}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
        EncodeCase{"Icom94",
                   {2, 3, 0x94, {true, false, false, true}, 3, 3},
                   {0x02, 0x03, 0x94, 0x01, 0x00, 0x00, 0x01, 0x03, 0x03}},
        EncodeCase{"EveryFlagAndTopValues",
                   {12, 6, 0xFF, {true, true, true, true}, 4, 7},
                   {0x0C, 0x06, 0xFF, 0x01, 0x01, 0x01, 0x01, 0x04, 0x07}},
        // A list with typed text has no chosen position; it goes out as 0xFF.
        EncodeCase{"TypedTextInTheLists",
                   {-1, -1, 0x00, {}, -1, 1},
                   {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x01}}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// An empty update means the whole payload is refused, not just some of its fields.
struct DecodeCase {
    const char* name;
    Bytes payload;
    std::optional<RadioSetupUpdate> update;
};

// Names the case instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeRadioSetupTest : public testing::TestWithParam<DecodeCase> {};

// A field outside its range comes back as nullopt while the rest are kept. Type takes 0 to 12, so
// 0x0D fails. Baud takes 0 to 6, so 7 and 9 fail. The eighth byte takes 0 to 4. The last byte
// takes 1 to 7, so 0 and 8 fail. The CI-V byte is always taken, any nonzero flag byte reads as
// true, fewer than nine bytes refuse the reply, and bytes after the ninth are not read.
TEST_P(DecodeRadioSetupTest, TakesOnlyFieldsInRange) {
    EXPECT_EQ(DecodeRadioSetup(GetParam().payload), GetParam().update);
}

// Builds an expected update in the record's field order, so each table row reads like the payload
// above it.
RadioSetupUpdate Update(std::optional<int> type, std::optional<int> baud, std::uint8_t civ,
                        std::array<bool, 4> flags, std::optional<int> aux,
                        std::optional<int> switchAddress) {
    return {type, baud, civ, flags, aux, switchAddress};
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DecodeRadioSetupTest,
    testing::Values(DecodeCase{"IcomAllInRange",
                               {0x02, 0x06, 0x5E, 0x00, 0x01, 0x01, 0x00, 0x04, 0x07},
                               Update(2, 6, 0x5E, {false, true, true, false}, 4, 7)},
                    DecodeCase{"BaudAuxSwitchOutOfRange",
                               {0x05, 0x09, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00},
                               Update(5, std::nullopt, 0x5E, {}, std::nullopt, std::nullopt)},
                    DecodeCase{"TypeOutOfRange",
                               {0x0D, 0x00, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
                               Update(std::nullopt, 0, 0x5E, {}, 0, 1)},
                    DecodeCase{"AnyNonZeroFlagChecks",
                               {0x00, 0x07, 0x00, 0xFF, 0x02, 0x80, 0x01, 0x05, 0x08},
                               Update(0, std::nullopt, 0x00, {true, true, true, true}, std::nullopt,
                                      std::nullopt)},
                    DecodeCase{"EightBytesAreIgnored",
                               {0x02, 0x06, 0x5E, 0x00, 0x01, 0x01, 0x00, 0x04},
                               std::nullopt},
                    DecodeCase{"EmptyIsIgnored", {}, std::nullopt},
                    DecodeCase{"BytesAfterTheNinthAreNotRead",
                               {0x0C, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xEE, 0xEE},
                               Update(12, 0, 0x10, {true, false, false, false}, 0, 1)}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct CivCase {
    const char* name;
    std::string text;
    std::optional<std::uint8_t> address;
};

// Names the case instead of dumping its bytes.
void PrintTo(const CivCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseCivAddressTest : public testing::TestWithParam<CivCase> {};

// Only two characters are accepted, and both must be hex digits of either case. Any blank, sign,
// prefix, non-ASCII byte or other length gives nullopt.
TEST_P(ParseCivAddressTest, AdmitsExactlyTwoHexDigits) {
    EXPECT_EQ(ParseCivAddress(GetParam().text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCivAddressTest,
    testing::Values(
        CivCase{"OneCharacter", "5", std::nullopt}, CivCase{"ThreeCharacters", "ABC", std::nullopt},
        CivCase{"Empty", "", std::nullopt}, CivCase{"LetterFirst", "G1", std::nullopt},
        CivCase{"LetterSecond", "1G", std::nullopt}, CivCase{"LeadingBlank", " 5", std::nullopt},
        CivCase{"TrailingBlank", "5 ", std::nullopt}, CivCase{"Minus", "-1", std::nullopt},
        CivCase{"Plus", "+1", std::nullopt}, CivCase{"HexPrefix", "0x", std::nullopt},
        CivCase{"NonAsciiBytes", "\xC3\xA4", std::nullopt}, CivCase{"LowerCase", "0a", 0x0A},
        CivCase{"UpperCase", "0A", 0x0A}, CivCase{"HighDigitFirst", "94", 0x94},
        CivCase{"Zero", "00", 0x00}, CivCase{"AutoDetect", "FF", 0xFF},
        CivCase{"MixedCase", "fE", 0xFE}),
    [](const testing::TestParamInfo<CivCase>& info) { return std::string(info.param.name); });

// The reverse of ParseCivAddress always pads to two digits and writes them upper-case, so 0x0A
// gives "0A".
TEST(CivTextTest, TwoUpperCaseDigits) {
    EXPECT_EQ(CivText(0x5E), "5E");
    EXPECT_EQ(CivText(0x0A), "0A");
    EXPECT_EQ(CivText(0x00), "00");
    EXPECT_EQ(CivText(0xFF), "FF");
}

} // namespace
