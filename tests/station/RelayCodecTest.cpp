/*
 * Checks the relay codec. A three-byte answer decodes to a band and a sixteen-bit relay pattern
 * sent high byte first. A write is encoded as the band followed by the pattern, and a request as
 * the band alone.
 */
#include "RelayCodec.h"

#include <gtest/gtest.h>

using namespace tq6;

namespace {

struct AnswerCase {
    const char* name;
    Bytes payload;
    std::optional<RelayAnswer> expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class RelayAnswerTest : public testing::TestWithParam<AnswerCase> {};

// The decoder reads the band from byte 0 and the pattern from bytes 1 and 2. For example, 03 80 01
// gives band 3 and pattern 0x8001, which is relays 1 and 16. A band outside 1 to 12, or fewer than
// three bytes, gives nullopt. A fourth byte is ignored.
TEST_P(RelayAnswerTest, Decodes) {
    EXPECT_EQ(DecodeRelayAnswer(GetParam().payload), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, RelayAnswerTest,
    testing::Values(AnswerCase{"relays1and16band3", {0x03, 0x80, 0x01}, RelayAnswer{3, 0x8001}},
                    AnswerCase{"band1allClear", {0x01, 0x00, 0x00}, RelayAnswer{1, 0x0000}},
                    AnswerCase{"band12allSet", {0x0C, 0xFF, 0xFF}, RelayAnswer{12, 0xFFFF}},
                    AnswerCase{"highByteFirst", {0x05, 0x12, 0x34}, RelayAnswer{5, 0x1234}},
                    AnswerCase{
                        "fourBytesUseThree", {0x02, 0x01, 0x02, 0xFF}, RelayAnswer{2, 0x0102}},
                    AnswerCase{"band0", {0x00, 0x80, 0x01}, std::nullopt},
                    AnswerCase{"band13", {0x0D, 0x80, 0x01}, std::nullopt},
                    AnswerCase{"band255", {0xFF, 0x80, 0x01}, std::nullopt},
                    AnswerCase{"twoBytes", {0x03, 0x80}, std::nullopt},
                    AnswerCase{"empty", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    int band;
    std::uint16_t pattern;
    Bytes payload;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RelayWriteTest : public testing::TestWithParam<WriteCase> {};

// RelayBit(n) sets bit n-1, so relay 1 is 0x0001 and relay 16 is 0x8000. Relays 2 and 9 give
// 0x0102, which goes out as band 01 followed by 01 02.
TEST_P(RelayWriteTest, Encodes) {
    EXPECT_EQ(EncodeRelayWrite(GetParam().band, GetParam().pattern), GetParam().payload);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RelayWriteTest,
    testing::Values(WriteCase{"relays2and9", 1, RelayBit(2) | RelayBit(9), {0x01, 0x01, 0x02}},
                    WriteCase{"allClear", 7, 0, {0x07, 0x00, 0x00}},
                    WriteCase{"relay16isTopBit", 12, RelayBit(16), {0x0C, 0x80, 0x00}},
                    WriteCase{"relay1isBottomBit", 3, RelayBit(1), {0x03, 0x00, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayRequest, CarriesTheBand) {
    EXPECT_EQ(EncodeRelayRequest(5), (Bytes{0x05}));
}

} // namespace
