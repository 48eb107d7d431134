// The controller's normal firmware, driven through bytes only.

#include "Controller.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace tq6;
using namespace tq6::sim;
using namespace tq6::simtest;
using namespace std::chrono_literals;

namespace {

// Radio setup payload of a factory-fresh radio: nine bytes, identical for every radio address.
const Bytes kFactorySetup = {0, 0, 0, 0, 0, 0, 0, 0, 1};
// Factory antenna table: one entry for each of the 12 bands. Replies to a table request put a
// leading byte in front of it.
const Bytes kFactoryTable = {1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 8};

Bytes withLead(std::uint8_t lead, const Bytes& rest) {
    // Puts `lead` in front of `rest`. It is used for the leading byte of table replies and for the
    // section byte of restore replies.
    return Prefixed(lead, rest);
}

Bytes name(int antenna, std::string_view text) {
    // `resize` pads short text with spaces and cuts long text, so names are always exactly 10
    // characters. For example, "Yagi" becomes "Yagi      " and "Long Wire West" becomes "Long Wire
    // ".
    std::string padded(text);
    padded.resize(10, ' ');
    return Prefixed(static_cast<std::uint8_t>(antenna), padded);
}

std::string allNames(std::uint8_t address) {
    // Factory names "Antenna 1" to "Antenna 8", one reply line per antenna in order. This is the
    // full answer to a name request with argument 0.
    std::string out;
    for (int n = 1; n <= 8; ++n)
        out += Rep(address, Msg::AntennaNameReply, name(n, "Antenna " + std::to_string(n)));
    return out;
}

std::string allLimits(std::uint8_t address) {
    // Factory upper limit of each band 1..12. Each is sent big-endian, high byte first: 54000 =
    // 0xD2F0 gives {12, 0xD2, 0xF0}.
    const std::uint16_t limits[] = {2000,  3600,  4000,  5450,  7300,  10150,
                                    14350, 18168, 21450, 24990, 29700, 54000};
    std::string out;
    for (std::uint8_t b = 1; b <= 12; ++b)
        out += Rep(address, Msg::SegmentLimitReply,
                   {b, static_cast<std::uint8_t>(limits[b - 1] >> 8),
                    static_cast<std::uint8_t>(limits[b - 1] & 0xFF)});
    return out;
}

struct ExchangeCase {
    // Becomes the gtest parameter name, so it must stay a valid identifier.
    const char* name;
    std::string request;
    std::string expected;
};

// Makes gtest print the case name instead of raw bytes when a case fails.
std::ostream& operator<<(std::ostream& os, const ExchangeCase& c) {
    return os << c.name;
}

class FactoryExchange : public ::testing::TestWithParam<ExchangeCase> {};

// One request to a controller fresh from the factory, and the exact bytes it answers.
TEST_P(FactoryExchange, AnswersExactly) {
    // Each case starts from a new controller, so a status poll also brings the version report.
    Controller controller;
    EXPECT_EQ(controller.feed(GetParam().request), GetParam().expected);
}

// Any malformed or out-of-range request gets an empty answer: short payloads, bands outside 1..12,
// antenna numbers outside 1..8, sections outside 1..5, addresses outside radio 1..4, wrong
// framing, and overlong lines. Table writes keep the factory entry where the value is 0xFF or 9.
// For example, bands 5, 6 and 12 read back as 3, 4 and 8, matching kFactoryTable. In the factory
// relay entries shown, band b sets bit b-1 of a big-endian 16-bit value: band 3 gives 0x0004 and
// band 12 gives 0x0800.
INSTANTIATE_TEST_SUITE_P(
    Requests, FactoryExchange,
    ::testing::Values(
        ExchangeCase{"FirstPollAlsoReportsVersion", Req(kRadio1, Msg::StatusPoll),
                     Rep(kRadio1, Msg::StatusReply, {1}) +
                         Rep(kRadio1, Msg::FirmwareVersionReport, Text("TQ-6 v2.07 (sim)"))},
        ExchangeCase{"PollAtRadio4", Req(kRadio4, Msg::StatusPoll),
                     Rep(kRadio4, Msg::StatusReply, {1}) +
                         Rep(kRadio4, Msg::FirmwareVersionReport, Text("TQ-6 v2.07 (sim)"))},
        ExchangeCase{"RadioSetup", Req(kRadio2, Msg::RadioSetupRequest),
                     Rep(kRadio2, Msg::RadioSetupReply, kFactorySetup)},
        ExchangeCase{"AntennaTableHasLeadingByte", Req(kRadio1, Msg::AntennaTableRequest),
                     Rep(kRadio1, Msg::AntennaTableReply, withLead(0, kFactoryTable))},
        ExchangeCase{"EightNames", Req(kRadio3, Msg::AntennaNameRequest, {0}), allNames(kRadio3)},
        ExchangeCase{"RelayOfBand3", Req(kRadio1, Msg::RelayTableRequest, {3}),
                     Rep(kRadio1, Msg::RelayTableReply, {3, 0x00, 0x04})},
        ExchangeCase{"RelayOfBand12", Req(kRadio1, Msg::RelayTableRequest, {12}),
                     Rep(kRadio1, Msg::RelayTableReply, {12, 0x08, 0x00})},
        ExchangeCase{"TwelveLimits", Req(kRadio1, Msg::SegmentLimitRequest, {0}),
                     allLimits(kRadio1)},
        ExchangeCase{"SetupWrite",
                     Req(kRadio1, Msg::RadioSetupWrite, {2, 3, 0x94, 1, 0, 0, 1, 3, 3}),
                     Rep(kRadio1, Msg::RadioSetupWritten)},
        ExchangeCase{"SetupWriteTooShort",
                     Req(kRadio1, Msg::RadioSetupWrite, {2, 3, 0x94, 1, 0, 0, 1, 3}), ""},
        ExchangeCase{
            "TableWriteAnsweredInReplyLayout",
            Req(kRadio1, Msg::AntennaTableWrite, {8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3}),
            Rep(kRadio1, Msg::AntennaTableWritten, {0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3})},
        ExchangeCase{
            "TableWriteKeepsBandsWithoutChoice",
            Req(kRadio1, Msg::AntennaTableWrite, {0, 0, 0, 0, 0xFF, 9, 0, 0, 0, 0, 0, 0xFF}),
            Rep(kRadio1, Msg::AntennaTableWritten, {0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 8})},
        ExchangeCase{"TableWriteTooShort",
                     Req(kRadio1, Msg::AntennaTableWrite, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), ""},
        ExchangeCase{"NameWrite", Req(kRadio1, Msg::AntennaNameWrite, name(5, "Yagi")),
                     Rep(kRadio1, Msg::AntennaNameWritten, name(5, "Yagi"))},
        ExchangeCase{"ShortNameIsPadded", Req(kRadio1, Msg::AntennaNameWrite, {2, 'V'}),
                     Rep(kRadio1, Msg::AntennaNameWritten, name(2, "V"))},
        ExchangeCase{"LongNameIsCut",
                     Req(kRadio1, Msg::AntennaNameWrite, withLead(8, Text("Long Wire West"))),
                     Rep(kRadio1, Msg::AntennaNameWritten, name(8, "Long Wire "))},
        ExchangeCase{"NameNumberZero", Req(kRadio1, Msg::AntennaNameWrite, name(0, "X")), ""},
        ExchangeCase{"NameNumberNine", Req(kRadio1, Msg::AntennaNameWrite, name(9, "X")), ""},
        ExchangeCase{"RelayWrite", Req(kRadio1, Msg::RelayTableWrite, {1, 0x01, 0x02}),
                     Rep(kRadio1, Msg::RelayTableWritten, {1, 0x01, 0x02})},
        ExchangeCase{"RelayWriteBand13", Req(kRadio1, Msg::RelayTableWrite, {13, 1, 2}), ""},
        ExchangeCase{"RelayRequestBand0", Req(kRadio1, Msg::RelayTableRequest, {0}), ""},
        ExchangeCase{"RelayRequestEmpty", Req(kRadio1, Msg::RelayTableRequest), ""},
        ExchangeCase{"RelayWriteTooShort", Req(kRadio1, Msg::RelayTableWrite, {1, 1}), ""},
        ExchangeCase{"LimitWrite", Req(kRadio1, Msg::SegmentLimitWrite, {2, 0x0D, 0xAC}),
                     Rep(kRadio1, Msg::SegmentLimitWritten, {2, 0x0D, 0xAC})},
        ExchangeCase{"LimitWriteBand0", Req(kRadio1, Msg::SegmentLimitWrite, {0, 1, 2}), ""},
        ExchangeCase{"RestoreSection0", Req(kRadio1, Msg::RestoreDefaults, {0}), ""},
        ExchangeCase{"RestoreSection6", Req(kRadio1, Msg::RestoreDefaults, {6}), ""},
        ExchangeCase{"RestoreWithoutSection", Req(kRadio1, Msg::RestoreDefaults), ""},
        ExchangeCase{"CodeNotARequest", FormatFrame(kRadio1, 0x87, {1}), ""},
        ExchangeCase{"UnknownCode", FormatFrame(kRadio1, 0x55, {}), ""},
        ExchangeCase{"AddressBelowRadio1", Req(0x18, Msg::StatusPoll), ""},
        ExchangeCase{"AddressAboveRadio4", Req(0x1D, Msg::StatusPoll), ""},
        ExchangeCase{"LowerCaseHex", "[R19T0aH]\r", ""},
        ExchangeCase{"OddPayloadDigits", "[R19T0FH031]\r", ""},
        ExchangeCase{"NoClosingBracket", "[R19T03H\r", ""},
        ExchangeCase{"TwoClosingBrackets", "[R19T03H]]\r", ""},
        ExchangeCase{"NoCarriageReturn", "[R19T03H]", ""},
        ExchangeCase{"LineFeedInsteadOfCr", "[R19T03H]\n", ""},
        ExchangeCase{"WrongMarker", "[R19X03H]\r", ""},
        ExchangeCase{"GarbageBeforeFrameIsSkipped", "\x01zz[R19T07H]\r",
                     Rep(kRadio1, Msg::RadioSetupReply, kFactorySetup)},
        ExchangeCase{"LineFeedAfterCrIsHarmless", "[R19T07H]\r\n[R1AT07H]\r",
                     Rep(kRadio1, Msg::RadioSetupReply, kFactorySetup) +
                         Rep(kRadio2, Msg::RadioSetupReply, kFactorySetup)},
        ExchangeCase{"OverlongLineIsDropped", "[R19T07H" + std::string(200, '0') + "]\r", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct StoreCase {
    const char* name;
    std::string write;
    std::string read;
    // Holds only the line or lines that differ from the factory answer to `read`. The other lines
    // must be unchanged.
    std::string expected; // answer to `read` after `write`
};

std::ostream& operator<<(std::ostream& os, const StoreCase& c) {
    return os << c.name;
}

class WrittenValuesAreKept : public ::testing::TestWithParam<StoreCase> {};

TEST_P(WrittenValuesAreKept, ReadBackShowsThem) {
    Controller controller;
    controller.feed(GetParam().write);
    EXPECT_EQ(controller.feed(GetParam().read), GetParam().expected);
    // A stored write must also raise the state-changed flag.
    EXPECT_TRUE(controller.takeStateChanged());
}

// SetupKeptAsSent shows setup bytes are stored without any range check. Table writes of 0 are
// kept, since only 0xFF and 9 mean "no choice".
INSTANTIATE_TEST_SUITE_P(Store, WrittenValuesAreKept,
                         ::testing::Values(StoreCase{"Setup",
                                                     Req(kRadio2, Msg::RadioSetupWrite,
                                                         {2, 6, 0x5E, 0, 1, 1, 0, 4, 7}),
                                                     Req(kRadio2, Msg::RadioSetupRequest),
                                                     Rep(kRadio2, Msg::RadioSetupReply,
                                                         {2, 6, 0x5E, 0, 1, 1, 0, 4, 7})},
                                           StoreCase{"SetupKeptAsSent",
                                                     Req(kRadio2, Msg::RadioSetupWrite,
                                                         {0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0}),
                                                     Req(kRadio2, Msg::RadioSetupRequest),
                                                     Rep(kRadio2, Msg::RadioSetupReply,
                                                         {0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0})},
                                           StoreCase{"Table",
                                                     Req(kRadio3, Msg::AntennaTableWrite,
                                                         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}),
                                                     Req(kRadio3, Msg::AntennaTableRequest),
                                                     Rep(kRadio3, Msg::AntennaTableReply,
                                                         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8})},
                                           StoreCase{"Name",
                                                     Req(kRadio1, Msg::AntennaNameWrite,
                                                         name(3, "Dipole")),
                                                     Req(kRadio1, Msg::AntennaNameRequest, {0}),
                                                     [] {
                                                         // The expected name list is the factory list with
                                                         // only antenna 3's line swapped, which proves the
                                                         // other seven names stayed untouched.
                                                         std::string s = allNames(kRadio1);
                                                         const std::string old =
                                                             Rep(kRadio1, Msg::AntennaNameReply,
                                                                 name(3, "Antenna 3"));
                                                         s.replace(s.find(old), old.size(),
                                                                   Rep(kRadio1,
                                                                       Msg::AntennaNameReply,
                                                                       name(3, "Dipole")));
                                                         return s;
                                                     }()},
                                           StoreCase{
                                               "Relay",
                                               Req(kRadio4, Msg::RelayTableWrite, {3, 0x80, 0x01}),
                                               Req(kRadio4, Msg::RelayTableRequest, {3}),
                                               Rep(kRadio4, Msg::RelayTableReply, {3, 0x80, 0x01})},
                                           StoreCase{"Limit",
                                                     Req(kRadio1, Msg::SegmentLimitWrite,
                                                         {12, 0xFF, 0xFF}),
                                                     Req(kRadio1, Msg::SegmentLimitRequest, {0}),
                                                     [] {
                                                         std::string s = allLimits(kRadio1);
                                                         // 0xD2F0 = 54000, the factory limit of band 12,
                                                         // which the write replaces with 0xFFFF.
                                                         const std::string old =
                                                             Rep(kRadio1, Msg::SegmentLimitReply,
                                                                 {12, 0xD2, 0xF0});
                                                         s.replace(s.find(old), old.size(),
                                                                   Rep(kRadio1,
                                                                       Msg::SegmentLimitReply,
                                                                       {12, 0xFF, 0xFF}));
                                                         return s;
                                                     }()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every request that changes one radio, sent to each radio in turn: the other three radios
// must still answer exactly as they did before.
TEST(RadioSeparation, WritesChangeOnlyTheAddressedRadio) {
    // One write of each kind. Every payload differs from the factory data, so the target's
    // snapshot must change.
    const std::vector<std::pair<Msg, Bytes>> writes = {
        {Msg::RadioSetupWrite, {3, 1, 0, 1, 1, 1, 1, 2, 5}},
        {Msg::AntennaTableWrite, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {Msg::AntennaNameWrite, name(4, "Beam")},
        {Msg::RelayTableWrite, {6, 0xAA, 0x55}},
        {Msg::SegmentLimitWrite, {7, 0x48, 0x00}},
    };
    // Reads every stored section of one radio. Relays are read band by band because a relay
    // request names a single band.
    auto snapshot = [](Controller& c, std::uint8_t a) {
        std::string s = c.feed(Req(a, Msg::RadioSetupRequest));
        s += c.feed(Req(a, Msg::AntennaTableRequest));
        s += c.feed(Req(a, Msg::AntennaNameRequest, {0}));
        for (std::uint8_t b = 1; b <= 12; ++b)
            s += c.feed(Req(a, Msg::RelayTableRequest, {b}));
        s += c.feed(Req(a, Msg::SegmentLimitRequest, {0}));
        return s;
    };
    // Relies on radio addresses kRadio1..kRadio4 being consecutive values.
    for (std::uint8_t target = kRadio1; target <= kRadio4; ++target) {
        Controller c;
        // Snapshots only read, so taking them from the same controller before the writes leaves it
        // at factory state.
        std::string before[4];
        for (int r = 0; r < 4; ++r)
            before[r] = snapshot(c, static_cast<std::uint8_t>(kRadio1 + r));
        for (const auto& [msg, payload] : writes)
            ASSERT_FALSE(c.feed(Req(target, msg, payload)).empty());
        for (int r = 0; r < 4; ++r) {
            const auto address = static_cast<std::uint8_t>(kRadio1 + r);
            if (address == target)
                EXPECT_NE(snapshot(c, address), before[r]) << "radio " << r + 1;
            else
                EXPECT_EQ(snapshot(c, address), before[r])
                    << "radio " << r + 1 << " changed by a write to " << int(target);
        }
    }
}

struct RestoreCase {
    DefaultsSection section;
    // Expected DefaultsRestored payload: the section number, followed by the restored factory data
    // for the setup and table sections.
    Bytes replyPayload;
};

std::ostream& operator<<(std::ostream& os, const RestoreCase& c) {
    return os << "section " << int(c.section);
}

class RestoreDefaults : public ::testing::TestWithParam<RestoreCase> {};

// Changes every section of radios 1 and 2, then restores one section of radio 1: that section
// reads as from the factory, everything else keeps the changes.
TEST_P(RestoreDefaults, ResetsOnlyThatSectionOfThatRadio) {
    const auto section = GetParam().section;
    Controller c;
    // Changes every section of one radio: setup, all 12 table entries, all 8 names, and every
    // band's relays and limit. The limit of band b becomes b.
    auto changeAll = [&](std::uint8_t a) {
        c.feed(Req(a, Msg::RadioSetupWrite, {4, 2, 0, 1, 1, 1, 1, 1, 2}));
        c.feed(Req(a, Msg::AntennaTableWrite, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}));
        for (int n = 1; n <= 8; ++n)
            c.feed(Req(a, Msg::AntennaNameWrite, name(n, "Changed")));
        for (std::uint8_t b = 1; b <= 12; ++b) {
            c.feed(Req(a, Msg::RelayTableWrite, {b, 0xFF, 0xFF}));
            c.feed(Req(a, Msg::SegmentLimitWrite, {b, 0, b}));
        }
    };
    auto read = [&](std::uint8_t a, DefaultsSection s) {
        switch (s) {
        case DefaultsSection::RadioSetup:
            return c.feed(Req(a, Msg::RadioSetupRequest));
        case DefaultsSection::AntennaTable:
            return c.feed(Req(a, Msg::AntennaTableRequest));
        case DefaultsSection::AntennaNames:
            return c.feed(Req(a, Msg::AntennaNameRequest, {0}));
        case DefaultsSection::Relays: {
            std::string out;
            for (std::uint8_t b = 1; b <= 12; ++b)
                out += c.feed(Req(a, Msg::RelayTableRequest, {b}));
            return out;
        }
        case DefaultsSection::Segments:
            return c.feed(Req(a, Msg::SegmentLimitRequest, {0}));
        }
        // Reached only for a value outside the five listed sections. It keeps the lambda's return
        // type a string on every path.
        return std::string();
    };
    const DefaultsSection all[] = {DefaultsSection::RadioSetup, DefaultsSection::AntennaTable,
                                   DefaultsSection::AntennaNames, DefaultsSection::Relays,
                                   DefaultsSection::Segments};
    std::map<DefaultsSection, std::string> factory;
    for (auto s : all)
        factory[s] = read(kRadio1, s);
    changeAll(kRadio1);
    changeAll(kRadio2);
    std::map<DefaultsSection, std::string> changed1, changed2;
    for (auto s : all) {
        changed1[s] = read(kRadio1, s);
        changed2[s] = read(kRadio2, s);
        // Every section must really differ from the factory after the changes, or a restore could
        // not be seen.
        ASSERT_NE(changed1[s], factory[s]);
    }

    // The enum value, cast to a byte, is the section number sent on the wire.
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RestoreDefaults, {static_cast<std::uint8_t>(section)})),
              Rep(kRadio1, Msg::DefaultsRestored, GetParam().replyPayload));
    for (auto s : all) {
        EXPECT_EQ(read(kRadio1, s), s == section ? factory[s] : changed1[s])
            << "section " << int(s);
        EXPECT_EQ(read(kRadio2, s), changed2[s]) << "radio 2, section " << int(s);
    }
}

// Sections 1 and 2 echo the restored factory data after the section byte. Sections 3 to 5 reply
// with just the section number.
INSTANTIATE_TEST_SUITE_P(
    Sections, RestoreDefaults,
    ::testing::Values(RestoreCase{DefaultsSection::RadioSetup, withLead(1, kFactorySetup)},
                      RestoreCase{DefaultsSection::AntennaTable, withLead(2, kFactoryTable)},
                      RestoreCase{DefaultsSection::AntennaNames, {3}},
                      RestoreCase{DefaultsSection::Relays, {4}},
                      RestoreCase{DefaultsSection::Segments, {5}}));

class CivDetection : public ::testing::Test {
protected:
    Controller c;
    // First byte 2 with address byte 0xFF requests address detection. OnlyIcomWithFfStartsASearch
    // shows both bytes are needed.
    const Bytes autoDetect = {2, 3, 0xFF, 0, 0, 0, 0, 0, 1};
};

TEST_F(CivDetection, FindsTheAddressAfterTheSearchTimeAndKeepsIt) {
    // One setup write yields two reply lines: the write confirmation and the notice that the
    // search started.
    EXPECT_EQ(c.feed(Req(kRadio2, Msg::RadioSetupWrite, autoDetect)),
              Rep(kRadio2, Msg::RadioSetupWritten) + Rep(kRadio2, Msg::CivSearchStarted));
    // The default search time is 3 s, and it is the only pending event.
    ASSERT_EQ(c.nextEventIn(), SimTime(3s));
    EXPECT_TRUE(c.firmware().civSearchRunning(kRadio2));
    EXPECT_FALSE(c.firmware().civSearchRunning(kRadio1));
    EXPECT_EQ(c.advance(2999ms), "");
    // Meanwhile the controller keeps answering, and still reports FF.
    EXPECT_EQ(c.feed(Req(kRadio2, Msg::RadioSetupRequest)),
              Rep(kRadio2, Msg::RadioSetupReply, autoDetect));
    // The last millisecond reaches 3 s. The default found address is 0x94, and it is written into
    // the setup's third byte.
    EXPECT_EQ(c.advance(1ms), Rep(kRadio2, Msg::CivAddressFound, {0x94}));
    EXPECT_EQ(c.nextEventIn(), std::nullopt);
    EXPECT_FALSE(c.firmware().civSearchRunning(kRadio2));
    EXPECT_EQ(c.feed(Req(kRadio2, Msg::RadioSetupRequest)),
              Rep(kRadio2, Msg::RadioSetupReply, {2, 3, 0x94, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RadioSetupRequest)),
              Rep(kRadio1, Msg::RadioSetupReply, kFactorySetup));
    // Storing the found address counts as a state change.
    EXPECT_TRUE(c.takeStateChanged());
}

TEST_F(CivDetection, SearchTimeAndAddressAreOptions) {
    ControllerOptions o;
    o.Firmware.CivSearchTime = 500ms;
    o.Firmware.CivFoundAddress = 0x5E;
    Controller quick(o);
    quick.feed(Req(kRadio1, Msg::RadioSetupWrite, autoDetect));
    // The 10 s advance covers the shorter 500 ms search, which reports the configured address.
    EXPECT_EQ(quick.advance(10s), Rep(kRadio1, Msg::CivAddressFound, {0x5E}));
}

TEST_F(CivDetection, OnlyIcomWithFfStartsASearch) {
    // Non-FF address with first byte 2, or FF with a different first byte: the write is confirmed
    // but no search starts.
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RadioSetupWrite, {3, 3, 0xFF, 0, 0, 0, 0, 0, 1})),
              Rep(kRadio1, Msg::RadioSetupWritten));
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RadioSetupWrite, {2, 3, 0xFE, 0, 0, 0, 0, 0, 1})),
              Rep(kRadio1, Msg::RadioSetupWritten));
    EXPECT_EQ(c.advance(10s), "");
}

TEST_F(CivDetection, ANewSetupOrFactorySetupCancelsTheSearch) {
    c.feed(Req(kRadio1, Msg::RadioSetupWrite, autoDetect));
    // A new setup without FF cancels radio 1's search. Restoring section 1 (radio setup) cancels
    // radio 2's search.
    c.feed(Req(kRadio1, Msg::RadioSetupWrite, {2, 3, 0x70, 0, 0, 0, 0, 0, 1}));
    c.feed(Req(kRadio2, Msg::RadioSetupWrite, autoDetect));
    c.feed(Req(kRadio2, Msg::RestoreDefaults, {1}));
    EXPECT_EQ(c.advance(10s), "");
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RadioSetupRequest)),
              Rep(kRadio1, Msg::RadioSetupReply, {2, 3, 0x70, 0, 0, 0, 0, 0, 1}));
}

TEST_F(CivDetection, SearchesOfSeveralRadiosEndInTimeOrder) {
    // Radio 3 ends at t = 3 s and radio 1 at t = 4 s. Advancing from t = 1 s to t = 6 s releases
    // both, in end-time order.
    c.feed(Req(kRadio3, Msg::RadioSetupWrite, autoDetect));
    c.advance(1s);
    c.feed(Req(kRadio1, Msg::RadioSetupWrite, autoDetect));
    // Radio 3 started first, so it ends first, although radio 1 comes first in the table.
    EXPECT_EQ(c.advance(5s), Rep(kRadio3, Msg::CivAddressFound, {0x94}) +
                                 Rep(kRadio1, Msg::CivAddressFound, {0x94}));
}

TEST_F(CivDetection, RestartingTheSearchStartsTheTimeAgain) {
    // The second write at t = 2 s moves the end to t = 5 s. Advancing to t = 4 s gives nothing,
    // and the next second brings the result.
    c.feed(Req(kRadio1, Msg::RadioSetupWrite, autoDetect));
    c.advance(2s);
    c.feed(Req(kRadio1, Msg::RadioSetupWrite, autoDetect));
    EXPECT_EQ(c.advance(2s), "");
    EXPECT_EQ(c.advance(1s), Rep(kRadio1, Msg::CivAddressFound, {0x94}));
}

TEST(VersionReport, SentOncePerFirmwareStart) {
    Controller c;
    const std::string version = Rep(kRadio1, Msg::FirmwareVersionReport, Text("TQ-6 v2.07 (sim)"));
    // The first poll after a firmware start gives 2 lines: the status reply and the version
    // report. Later polls to any radio give only the status.
    EXPECT_EQ(Lines(c.feed(Req(kRadio1, Msg::StatusPoll))).size(), 2u);
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::StatusPoll)), Rep(kRadio1, Msg::StatusReply, {1}));
    EXPECT_EQ(c.feed(Req(kRadio2, Msg::StatusPoll)), Rep(kRadio2, Msg::StatusReply, {1}));
    // A power cycle restarts the firmware, so the next poll reports the version again.
    c.powerCycle();
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::StatusPoll)), Rep(kRadio1, Msg::StatusReply, {1}) + version);
    // Back from the boot loader the firmware starts again, and reports again.
    c.pressProgramButton();
    c.feed("E");
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::StatusPoll)), Rep(kRadio1, Msg::StatusReply, {1}) + version);
}

TEST(VersionReport, TextIsAnOption) {
    ControllerOptions o;
    o.Firmware.VersionText = "X9";
    // The configured text replaces the default and appears as the second line of the first poll.
    Controller c(o);
    EXPECT_EQ(Lines(c.feed(Req(kRadio1, Msg::StatusPoll)))[1],
              Rep(kRadio1, Msg::FirmwareVersionReport, Text("X9")));
}

// However the bytes are cut up, the answers are the same.
TEST(LineAssembly, SplitInputGivesTheSameAnswers) {
    // Four different request kinds, so the frames vary in length and payload.
    const std::string input =
        Req(kRadio1, Msg::StatusPoll) + Req(kRadio2, Msg::RelayTableWrite, {5, 1, 2}) +
        Req(kRadio3, Msg::AntennaNameRequest, {0}) + Req(kRadio4, Msg::SegmentLimitRequest, {0});
    Controller whole;
    const std::string expected = whole.feed(input);
    ASSERT_FALSE(expected.empty());
    // Chunks that do not divide the input length end with a shorter piece, because substr clips at
    // the end. Chunk size 1 splits every frame byte by byte.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 10u}) {
        Controller split;
        std::string got;
        for (std::size_t i = 0; i < input.size(); i += chunk)
            got += split.feed(std::string_view(input).substr(i, chunk));
        EXPECT_EQ(got, expected) << "chunks of " << chunk;
    }
}

// Random bytes, with pieces of real frames mixed in, never crash the controller, and whatever
// it sends is a well-formed reply line for one of its radios.
TEST(Robustness, RandomInputNeverBreaksIt) {
    // The fixed seed makes any failure reproducible.
    std::mt19937 rng(20240611);
    // Frame fragments raise the chance that random input forms complete or nearly complete request
    // lines.
    const std::string pieces[] = {"[R19T",      "[R1CT0EH0",   "]\r",        "\r",
                                  "[R1AT4EH01", "FF",          "[R19T21H02", "FF0000000000",
                                  "[R1BT08H0",  "[R19T03H]\r", "[R19T23H0C", "[R19T0FH0",
                                  "[R1AT09H",   "\n"};
    Controller c;
    // `kind` picks a fragment for one value in four and a random byte otherwise. Each input holds
    // 1 to 24 such items.
    std::uniform_int_distribution<int> kind(0, 3), byte(0, 255), len(1, 24), piece(0, 13),
        ms(0, 400);
    std::size_t replies = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string in;
        const int n = len(rng);
        for (int k = 0; k < n; ++k) {
            if (kind(rng) == 0)
                in += pieces[piece(rng)];
            else
                in += static_cast<char>(byte(rng));
        }
        std::string out = c.feed(in);
        // Every 50th round also advances time by up to 400 ms, so timed events such as address
        // searches fire amid the noise.
        if (i % 50 == 0)
            out += c.advance(std::chrono::milliseconds(ms(rng)));
        for (const auto& line : Lines(out)) {
            ASSERT_EQ(line.back(), '\r');
            TNetPacket p;
            // The reply address is read from the hex pair at positions 7 and 8. It must be one of
            // the four radios before the line is decoded against it.
            const std::uint8_t address = HexPairValue(line[7], line[8]);
            ASSERT_TRUE(address >= kRadio1 && address <= kRadio4) << line;
            // The trailing CR is removed before decoding.
            ASSERT_TRUE(DecodeReply(std::string_view(line).substr(0, line.size() - 1), address, p))
                << line;
            // Codes below 0x87 are requests, so anything sent out must have a code of at least
            // 0x87.
            ASSERT_GE(p.Code, 0x87) << line;
            ++replies;
        }
    }
    EXPECT_GT(replies, 100u); // the frame pieces did get through now and then
    // Afterwards it still answers a clean request.
    EXPECT_EQ(c.feed("\r" + Req(kRadio1, Msg::StatusPoll)), Rep(kRadio1, Msg::StatusReply, {1}));
}

} // namespace
