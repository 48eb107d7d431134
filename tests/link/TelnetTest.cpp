/*
 * Tests the telnet codec, the RFC 2217 client built on it, and the parsing of network port
 * addresses. Escape doubles each 0xFF byte. A Decoder splits a wire stream into plain data and
 * Command records, and it keeps its place across feed calls, so the decoding tests check that the
 * result does not depend on where reads are cut. ParseComPortReply and SetBaudRate read and build
 * COM-PORT subnegotiation payloads. Rfc2217Client uses both: start gives the opening bytes to
 * send, and feed decodes what the server sends and gives back the answers to write.
 */
#include "Telnet.h"

#include "NetworkAddress.h"

#include <gtest/gtest.h>

using namespace tq6;
using namespace tq6::telnet;

namespace {

// Narrows each int to a char, so bytes such as 0xFF and 0x00 can be written in a list without
// escapes in a string literal.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s += char(b);
    return s;
}

// ---- escaping

struct EscapeCase {
    const char* name;
    std::string data;
    std::string wire;
};
class TelnetEscape : public ::testing::TestWithParam<EscapeCase> {};

// Encoding then decoding must give back the data unchanged, and no Command may appear, because a
// doubled 0xFF is data and not the start of a command.
TEST_P(TelnetEscape, DoublesEveryIacAndDecodesBack) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(Escape(c.data), c.wire);
    Decoder d;
    std::string data;
    std::vector<Command> commands;
    d.feed(c.wire, data, commands);
    EXPECT_EQ(data, c.data);
    EXPECT_TRUE(commands.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Data, TelnetEscape,
    ::testing::Values(EscapeCase{"plain", "abc\r", "abc\r"},
                      EscapeCase{"one_ff", B({0x41, 0xFF, 0x42}), B({0x41, 0xFF, 0xFF, 0x42})},
                      EscapeCase{"run_of_ff", B({0xFF, 0xFF, 0xFF}),
                                 B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
                      EscapeCase{"ff_at_end", B({0x00, 0xFF}), B({0x00, 0xFF, 0xFF})},
                      EscapeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- decoding, whole and cut at every position

struct DecodeCase {
    const char* name;
    std::string wire;
    std::string data;
    std::vector<Command> commands;
};
class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, SameResultWhereverTheReadsAreCut) {
    const DecodeCase& c = GetParam();
    // The cut runs from 0 through the full size, so an empty first feed and an empty second feed
    // are both tried. For the first case, cut 2 ends the first read on a lone 0xFF, which the
    // Decoder must hold until the next feed.
    for (std::size_t cut = 0; cut <= c.wire.size(); ++cut) {
        Decoder d;
        std::string data;
        std::vector<Command> commands;
        d.feed(std::string_view(c.wire).substr(0, cut), data, commands);
        d.feed(std::string_view(c.wire).substr(cut), data, commands);
        EXPECT_EQ(data, c.data) << "cut at " << cut;
        EXPECT_EQ(commands, c.commands) << "cut at " << cut;
    }
    // Byte by byte.
    Decoder d;
    std::string data;
    std::vector<Command> commands;
    // With one byte per call, every command and every subnegotiation spans several feeds.
    for (const char ch : c.wire)
        d.feed(std::string_view(&ch, 1), data, commands);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(commands, c.commands);
}

// Negotiation commands carry an empty payload. A kSb command carries the bytes between IAC SB and
// IAC SE with the option byte removed and each doubled 0xFF made single again. A NOP (0xF1)
// produces neither data nor a command.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetDecode,
    ::testing::Values(
        DecodeCase{"escaped_ff_between_data", B({'a', 0xFF, 0xFF, 'b'}), B({'a', 0xFF, 'b'}), {}},
        DecodeCase{
            "negotiation_in_data", B({'a', 0xFF, 0xFB, 0x00, 'b'}), "ab", {{kWill, kBinary, {}}}},
        // ser2net's greeting.
        DecodeCase{"ser2net_greeting",
                   B({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
                      0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C}),
                   "",
                   {{kWill, 3, {}},
                    {kDo, 3, {}},
                    {kWill, kEcho, {}},
                    {kDont, kEcho, {}},
                    {kDo, kBinary, {}},
                    {kWill, kBinary, {}},
                    {kDo, kComPort, {}}}},
        // ser2net's confirmation of SET-BAUDRATE 19200.
        DecodeCase{"baud_confirmation",
                   B({0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0, 'x'}),
                   "x",
                   {{kSb, kComPort, B({0x65, 0x00, 0x00, 0x4B, 0x00})}}},
        DecodeCase{"escaped_ff_inside_subnegotiation",
                   B({0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xF0}),
                   "",
                   {{kSb, kComPort, B({0x65, 0x00, 0xFF, 0x00, 0x00})}}},
        DecodeCase{"nop_dropped", B({'a', 0xFF, 0xF1, 'b'}), "ab", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- COM-PORT-OPTION

struct ReplyCase {
    const char* name;
    std::string payload;
    std::optional<ComPortReply> reply;
};
class ComPortReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ComPortReplies, Parsed) {
    EXPECT_EQ(ParseComPortReply(GetParam().payload), GetParam().reply);
}

// A reply starts with a server code that is 100 above the client's code (101 gives 1), followed by
// its value. A baud value is four big-endian bytes: 00 00 4B 00 is 0x4B00 = 19200. A payload with
// too few bytes, a client code such as 1, or no bytes at all gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Server, ComPortReplies,
    ::testing::Values(ReplyCase{"baud_19200", B({101, 0, 0, 0x4B, 0}), ComPortReply{1, 19200}},
                      ReplyCase{"baud_57600", B({101, 0, 0, 0xE1, 0}), ComPortReply{1, 57600}},
                      ReplyCase{"data_size", B({102, 8}), ComPortReply{2, 8}},
                      ReplyCase{"baud_cut_short", B({101, 0, 0}), std::nullopt},
                      ReplyCase{"client_command_not_a_reply", B({1, 0, 0, 0x4B, 0}), std::nullopt},
                      ReplyCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame is IAC SB, option 0x2C, code 1, the rate as four big-endian bytes, then IAC SE. For
// 0xFF the value bytes are 00 00 00 FF, and that last byte is sent doubled.
TEST(ComPortCommands, SetBaudRateIsBigEndianAndEscaped) {
    EXPECT_EQ(SetBaudRate(19200), B({0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0}));
    EXPECT_EQ(SetBaudRate(57600), B({0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0xE1, 0x00, 0xFF, 0xF0}));
    // A value byte 0xFF is doubled inside the subnegotiation too.
    EXPECT_EQ(SetBaudRate(0xFF),
              B({0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xF0}));
}

// The opening is WILL BINARY, DO BINARY, WILL COM-PORT, then the baud rate, then codes 2 (data
// size 8), 3, 4 and 5, each with the value 1.
TEST(Rfc2217ClientTest, StartAsksBinaryAndComPortThenSets8N1) {
    Rfc2217Client c;
    const std::string start = c.start(57600);
    const std::string expected =
        B({0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C}) + SetBaudRate(57600) +
        B({0xFF, 0xFA, 0x2C, 2, 8, 0xFF, 0xF0}) + B({0xFF, 0xFA, 0x2C, 3, 1, 0xFF, 0xF0}) +
        B({0xFF, 0xFA, 0x2C, 4, 1, 0xFF, 0xF0}) + B({0xFF, 0xFA, 0x2C, 5, 1, 0xFF, 0xF0});
    EXPECT_EQ(start, expected);
}

TEST(Rfc2217ClientTest, AnswersOnlyWhatChangesAndRefusesEcho) {
    Rfc2217Client c;
    c.start(57600);
    // ser2net's greeting: SGA both ways accepted, ECHO refused, BINARY and COM-PORT were asked
    // for by us and so need no answer.
    const auto in = c.feed(B({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
                              0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C}));
    // WILL SGA is answered with DO SGA and DO SGA with WILL SGA. WILL ECHO is refused with DONT
    // ECHO. DONT ECHO needs no answer, because it asks for the state the client is already in.
    EXPECT_EQ(in.reply, B({0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x01}));
    EXPECT_TRUE(in.data.empty());
    EXPECT_FALSE(in.baudConfirmed);
    // The same again changes nothing, so nothing is answered (no negotiation loop).
    EXPECT_EQ(c.feed(B({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x00})).reply, "");
    // An unknown option the server wants to do is refused.
    EXPECT_EQ(c.feed(B({0xFF, 0xFB, 0x18})).reply, B({0xFF, 0xFE, 0x18}));
    // For option 0x18, which the client does not know, a server WILL gets DONT (0xFE) and a server
    // DO gets WONT (0xFC).
    EXPECT_EQ(c.feed(B({0xFF, 0xFD, 0x18})).reply, B({0xFF, 0xFC, 0x18}));
}

TEST(Rfc2217ClientTest, ConfirmationCutBetweenReadsIsSeenOnce) {
    Rfc2217Client c;
    c.start(57600);
    const std::string wire =
        B({'o', 'k', 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0, 0xFF, 0xFF});
    // The wire holds "ok", the baud confirmation, then an escaped 0xFF, and it is cut at every
    // inner point. The data must come to "ok" plus 0xFF. The two confirmed values must add up to
    // exactly 19200, so the confirmation is reported once, in whichever feed completes it.
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        Rfc2217Client client;
        client.start(57600);
        const auto a = client.feed(wire.substr(0, cut));
        const auto b = client.feed(wire.substr(cut));
        EXPECT_EQ(a.data + b.data, B({'o', 'k', 0xFF})) << cut;
        EXPECT_EQ(a.baudConfirmed.value_or(0) + b.baudConfirmed.value_or(0), 19200u) << cut;
    }
}

// ---- addresses

struct AddressCase {
    const char* name;
    const char* text;
    std::optional<NetworkAddress> address;
    const char* errorPart;
};
class NetworkAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetworkAddresses, ParsedOrRefusedWithReason) {
    const AddressCase& c = GetParam();
    std::string error;
    // Every text in this table has the form of a network address, valid or not. A valid one must
    // come back the same after FormatNetworkAddress and a second parse, and an invalid one must
    // give an error containing errorPart.
    EXPECT_TRUE(LooksLikeNetworkAddress(c.text));
    EXPECT_EQ(ParseNetworkAddress(c.text, &error), c.address);
    if (c.address)
        EXPECT_EQ(ParseNetworkAddress(FormatNetworkAddress(*c.address)), c.address);
    else
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
}

using K = NetworkAddress::Kind;
// The scheme is matched without regard to case. An IPv6 host is written in brackets and stored
// without them, and a bare IPv6 host is refused with an error mentioning brackets.
INSTANTIATE_TEST_SUITE_P(
    Texts, NetworkAddresses,
    ::testing::Values(
        AddressCase{"raw", "tcp://127.0.0.1:3001", NetworkAddress{K::RawTcp, "127.0.0.1", 3001},
                    ""},
        AddressCase{"telnet", "rfc2217://hilltop.example:2001",
                    NetworkAddress{K::Rfc2217, "hilltop.example", 2001}, ""},
        AddressCase{"scheme_case", "RFC2217://pi:7000", NetworkAddress{K::Rfc2217, "pi", 7000}, ""},
        AddressCase{"ipv6", "tcp://[::1]:4000", NetworkAddress{K::RawTcp, "::1", 4000}, ""},
        AddressCase{"no_port", "tcp://pi", std::nullopt, "no port number"},
        AddressCase{"port_zero", "tcp://pi:0", std::nullopt, "1 to 65535"},
        AddressCase{"port_too_big", "rfc2217://pi:65536", std::nullopt, "1 to 65535"},
        AddressCase{"port_not_number", "tcp://pi:http", std::nullopt, "1 to 65535"},
        AddressCase{"no_host", "tcp://:3001", std::nullopt, "no usable host"},
        AddressCase{"bad_host", "tcp://a b:3001", std::nullopt, "no usable host"},
        AddressCase{"unknown_scheme", "telnet://pi:23", std::nullopt, "unknown kind"},
        AddressCase{"bare_ipv6", "tcp://::1:4000", std::nullopt, "brackets"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkAddressesPlain, DevicePathsAreNotNetworkAddresses) {
    // Serial device paths, including those with colons-free by-id names, must not be taken for
    // network addresses.
    EXPECT_FALSE(LooksLikeNetworkAddress("/dev/ttyUSB0"));
    EXPECT_FALSE(LooksLikeNetworkAddress("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"));
}

} // namespace
