/*
 * Table-driven tests for the antenna codec: decoding the table reply, encoding the table write,
 * encoding a rename and decoding a name reply. Each group has a case struct, a PrintTo that prints
 * only the case name, a parameterised fixture and one instantiation. Each instantiation passes
 * caseName so gtest names come from the case descriptions.
 */
#include "AntennaCodec.h"

#include <cctype>
#include <gtest/gtest.h>

using namespace tq6;

namespace {

// Test names from the case descriptions.
struct CaseName {
    // gtest names may hold only letters, digits and underscores, so every other character becomes
    // '_'; "0x09 for 40 m" becomes "0x09_for_40_m". The unsigned char cast keeps isalnum defined
    // for bytes above 0x7F, such as the UTF-8 bytes in "Größe".
    template <typename Info> std::string operator()(const Info& info) const {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    }
} const caseName;

// Expected payloads of the name tests are built here, so they share one layout with what the codec
// is compared against.
Bytes withName(std::uint8_t antenna, std::string_view name) {
    return Prefixed(antenna, name);
}

// ---------------------------------------------------------------- table, controller -> tool

struct TableReplyCase {
    const char* name;
    Bytes payload;
    std::optional<AntennaTableRow> expected;
};

// gtest prints a failing parameter through PrintTo. Printing only the name keeps failure messages
// short instead of dumping byte vectors and optionals.
void PrintTo(const TableReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class TableReply : public testing::TestWithParam<TableReplyCase> {};

TEST_P(TableReply, Decodes) {
    EXPECT_EQ(DecodeAntennaTable(GetParam().payload), GetParam().expected);
}

// Twelve optional antenna numbers, one per band from 160 m to 6 m.
const AntennaTableRow kExampleRow{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8};

// Index 4 is the fifth band, 40 m. In a reply payload that is byte 5, because byte 0 is the
// leading byte.
AntennaTableRow exampleWith40m(std::optional<int> antenna) {
    AntennaTableRow row = kExampleRow;
    row[4] = antenna;
    return row;
}

// A reply needs at least thirteen bytes: the skipped leading byte and twelve bands. Fewer gives no
// table, and extra bytes are ignored. A band byte of 0 stays 0 and 8 stays antenna 8, while 9 or
// 0xFF becomes nullopt.
INSTANTIATE_TEST_SUITE_P(
    AntennaTable, TableReply,
    testing::Values(
        TableReplyCase{"example", {0x02, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}, kExampleRow},
        // Byte 0 is the controller's own: whatever it holds, the bands are the same.
        TableReplyCase{
            "other leading byte", {0xFF, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}, kExampleRow},
        // DefaultsRestored carries the section number 2 in front of the same table.
        TableReplyCase{"defaults, section 2",
                       {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                       AntennaTableRow{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        TableReplyCase{"trailing bytes ignored",
                       {0x00, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8, 9, 9},
                       kExampleRow},
        // Twelve bytes are the leading byte and only eleven bands: an incomplete table, not a
        // table without leading byte.
        TableReplyCase{"twelve bytes", {1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}, std::nullopt},
        TableReplyCase{"empty", {}, std::nullopt},
        TableReplyCase{"0x09 for 40 m",
                       {0x00, 1, 1, 2, 2, 9, 3, 4, 4, 5, 6, 7, 8},
                       exampleWith40m(std::nullopt)},
        TableReplyCase{"0xFF for 40 m",
                       {0x00, 1, 1, 2, 2, 0xFF, 3, 4, 4, 5, 6, 7, 8},
                       exampleWith40m(std::nullopt)},
        TableReplyCase{"8 for 40 m is antenna 8",
                       {0x00, 1, 1, 2, 2, 8, 3, 4, 4, 5, 6, 7, 8},
                       exampleWith40m(8)}),
    caseName);

// ---------------------------------------------------------------- table, tool -> controller

struct TableWriteCase {
    const char* name;
    AntennaChoiceRow chosen;
    Bytes expected;
};

void PrintTo(const TableWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class TableWrite : public testing::TestWithParam<TableWriteCase> {};

TEST_P(TableWrite, Encodes) {
    EXPECT_EQ(EncodeAntennaTable(GetParam().chosen), GetParam().expected);
}

// A write is twelve bytes with 160 m first. A choice of -1, which the case names call typed text,
// goes out as its low byte 0xFF.
INSTANTIATE_TEST_SUITE_P(
    AntennaTable, TableWrite,
    testing::Values(TableWriteCase{"all none", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes(12, 0)},
                    // No leading byte on the way out: 160 m is byte 0.
                    TableWriteCase{"example",
                                   {1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8},
                                   {1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}},
                    TableWriteCase{"typed text for 6 m",
                                   {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, -1},
                                   {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0xFF}},
                    TableWriteCase{"typed text for 160 m",
                                   {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                   {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    caseName);

// ---------------------------------------------------------------- names

struct RenameCase {
    const char* name;
    int antenna;
    std::string typed; // UTF-8, as the dialog hands it over
    Bytes expected;
};

void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.name;
}

class Rename : public testing::TestWithParam<RenameCase> {};

// The length check holds for every case, so the encoder pads short text with blanks and cuts long
// text to ten bytes.
TEST_P(Rename, PayloadHasTheNumberAndTenNameBytes) {
    const Bytes payload = EncodeAntennaNameWrite(GetParam().antenna, GetParam().typed);
    EXPECT_EQ(payload, GetParam().expected);
    EXPECT_EQ(payload.size(), 1 + kAntennaNameBytes);
}

// Cuts fall only between UTF-8 characters. "Yagi 20m " is nine bytes and Ä would need bytes 10 and
// 11, so Ä is dropped and one blank fills byte 10. "€€€€" keeps three signs, nine bytes, plus one
// blank. Three four-byte signs keep two, eight bytes, plus two blanks.
INSTANTIATE_TEST_SUITE_P(
    AntennaName, Rename,
    testing::Values(
        RenameCase{"Yagi",
                   5,
                   "Yagi      ",
                   {0x05, 0x59, 0x61, 0x67, 0x69, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
        // The dialog pads, but an unpadded text must not give a short record.
        RenameCase{"Yagi unpadded", 5, "Yagi", withName(5, "Yagi      ")},
        RenameCase{"Long Wire keeps its inner blank", 2, "Long Wire", withName(2, "Long Wire ")},
        RenameCase{"empty", 8, "          ", withName(8, "          ")},
        RenameCase{"empty unpadded", 1, "", withName(1, "          ")},
        // Two two-byte letters and six ASCII characters: exactly ten bytes, nothing added.
        RenameCase{"non-ASCII at the limit", 4, "Größe 40", withName(4, "Größe 40")},
        RenameCase{"non-ASCII short", 4, "Größe ", withName(4, "Größe   ")},
        // What the dialog used to deliver for ten non-ASCII letters: twenty bytes.
        RenameCase{"ten two-byte letters", 3, "ÄÄÄÄÄÄÄÄÄÄ", withName(3, "ÄÄÄÄÄ")},
        // The tenth byte would be the first half of Ä: the cut goes before it.
        RenameCase{"cut inside a two-byte letter", 6, "Yagi 20m Ä", withName(6, "Yagi 20m  ")},
        RenameCase{"cut inside a three-byte sign", 7, "€€€€", withName(7, "€€€ ")},
        RenameCase{"cut inside a four-byte sign", 7,
                   "\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1",
                   withName(7, "\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1  ")},
        RenameCase{"long ASCII", 1, "Long Wire 80m", withName(1, "Long Wire ")}),
    caseName);

struct NameReplyCase {
    const char* name;
    Bytes payload;
    std::optional<ReceivedAntennaName> expected;
};

void PrintTo(const NameReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class NameReply : public testing::TestWithParam<NameReplyCase> {};

// ASSERT makes presence agree first, so expected-> is dereferenced only when both sides hold a
// value.
TEST_P(NameReply, Decodes) {
    const auto got = DecodeAntennaName(GetParam().payload);
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (got) {
        EXPECT_EQ(got->antenna, GetParam().expected->antenna);
        EXPECT_EQ(got->name, GetParam().expected->name);
    }
}

// The decoder keeps the name as sent, trailing blanks and lengths other than ten included. Antenna
// numbers 0 and 9 and a payload with no name byte give nothing.
INSTANTIATE_TEST_SUITE_P(
    AntennaName, NameReply,
    testing::Values(NameReplyCase{"trailing blanks kept", withName(3, "Dipole    "),
                                  ReceivedAntennaName{3, "Dipole    "}},
                    NameReplyCase{"longer than ten bytes whole", withName(8, "Vertical 40 and 30"),
                                  ReceivedAntennaName{8, "Vertical 40 and 30"}},
                    NameReplyCase{"one byte", withName(1, "X"), ReceivedAntennaName{1, "X"}},
                    NameReplyCase{"antenna 0", withName(0, "Dipole    "), std::nullopt},
                    NameReplyCase{"antenna 9", withName(9, "Dipole    "), std::nullopt},
                    NameReplyCase{"number alone", {3}, std::nullopt},
                    NameReplyCase{"empty", {}, std::nullopt}),
    caseName);

} // namespace
