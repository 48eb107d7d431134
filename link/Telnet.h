#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Telnet with the COM-PORT-OPTION of RFC 2217, as ser2net's telnet ports speak it: the byte
// codec (0xFF doubled in data, commands split out of the stream) and the client's side of the
// option negotiation. Plain C++, so it is tested with plain bytes.
namespace tq6::telnet {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers with the same code plus 100.
namespace comport {
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kOneStopBit = 1;
constexpr std::uint8_t kNoFlowControl = 1;
} // namespace comport

// Data as it goes on the wire: every 0xFF doubled.
std::string Escape(std::string_view data);
// IAC verb option.
std::string Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
std::string ComPortCommand(std::uint8_t command, std::string_view value);
// SET-BAUDRATE with the speed as four bytes, most significant first.
std::string SetBaudRate(std::uint32_t baud);

// A command taken out of the stream: a negotiation (verb and option) or a subnegotiation
// (verb kSb, its option and its payload unescaped).
struct Command {
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    std::string payload;
    bool operator==(const Command&) const = default;
};

// Splits what the server sends into data and commands. A sequence cut between two reads is
// kept until the rest arrives.
class Decoder {
public:
    // Appends the data bytes of `in` to `data` and its commands to `commands`.
    void feed(std::string_view in, std::string& data, std::vector<Command>& commands);

private:
    enum class State { Data, Iac, Verb, Sb, SbIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::string sb_;
};

// A server's COM-PORT-OPTION answer: the client's command code it answers and its value
// (the speed for SET-BAUDRATE, the single byte of the others).
struct ComPortReply {
    std::uint8_t command = 0;
    std::uint32_t value = 0;
    bool operator==(const ComPortReply&) const = default;
};
// A subnegotiation payload of COM-PORT-OPTION (without the option byte); nothing when it is
// not a server's answer or is cut short.
std::optional<ComPortReply> ParseComPortReply(std::string_view payload);

// The client's side: BINARY both ways and COM-PORT-OPTION asked for at the start, the line
// settings sent, the server's questions answered, its confirmations noted.
class Rfc2217Client {
public:
    // Everything to send once connected: the negotiation, then `baud` 8N1 without flow control.
    std::string start(std::uint32_t baud);
    struct Input {
        std::string data;  // the line's bytes, unescaped
        std::string reply; // answers to the server's negotiation, to send at once
        std::optional<std::uint32_t> baudConfirmed;
    };
    Input feed(std::string_view in);
    std::string setBaudRate(std::uint32_t baud) const { return SetBaudRate(baud); }
    std::string data(std::string_view bytes) const { return Escape(bytes); }

private:
    // The usual state of an option on either side (RFC 1143, without the queue bits).
    enum class Side : std::uint8_t { No, Yes, WantYes, WantNo };
    static bool accepted(std::uint8_t option);
    Decoder decoder_;
    std::array<Side, 256> ours_{};   // options we perform (WILL/WONT)
    std::array<Side, 256> theirs_{}; // options the server performs (DO/DONT)
};

} // namespace tq6::telnet
