/*
 * Builds the telnet bytes a client sends and takes apart what a server sends. Decoder keeps its
 * state and any partial subnegotiation between calls, so a sequence split across reads still
 * decodes. Rfc2217Client wraps one Decoder; start() comes first because it marks the requested
 * options WantYes, and each feed() then decodes, answers the server and notes the speed it
 * confirms.
 */
#include "Telnet.h"

namespace tq6::telnet {

namespace {
// A subnegotiation is a few bytes; a peer that never ends one must not fill memory.
constexpr std::size_t kSbLimit = 256;
} // namespace

std::string Escape(std::string_view data) {
    std::string out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out += c;
        if (static_cast<std::uint8_t>(c) == kIac)
            out += c;
    }
    return out;
}

std::string Negotiation(std::uint8_t verb, std::uint8_t option) {
    return {char(kIac), char(verb), char(option)};
}

std::string ComPortCommand(std::uint8_t command, std::string_view value) {
    return std::string{char(kIac), char(kSb), char(kComPort), char(command)} + Escape(value) +
           std::string{char(kIac), char(kSe)};
}

std::string SetBaudRate(std::uint32_t baud) {
    // Most significant byte first: 9600 is 0x00002580, so the value is 00 00 25 80.
    const std::string value{char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    return ComPortCommand(comport::kSetBaudRate, value);
}

void Decoder::feed(std::string_view in, std::string& data, std::vector<Command>& commands) {
    for (const char c : in) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data += c;
            break;
        case State::Iac:
            if (b == kIac) {
                data += c;
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                // Bytes 251 to 254 are WILL, WONT, DO and DONT, and the byte after them is the
                // option.
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                sb_.clear();
                state_ = State::Sb;
            } else {
                state_ = State::Data; // NOP, GA and the like carry nothing for a serial line
            }
            break;
        case State::Verb:
            commands.push_back({verb_, b, {}});
            state_ = State::Data;
            break;
        // Bytes past kSbLimit are dropped, yet the subnegotiation still ends at IAC SE, so only
        // its tail is lost.
        case State::Sb:
            if (b == kIac)
                state_ = State::SbIac;
            else if (sb_.size() < kSbLimit)
                sb_ += c;
            break;
        // Inside a subnegotiation IAC IAC is one literal 0xFF. IAC SE gives a command whose option
        // is the first collected byte and whose payload is the rest; an empty one gives nothing.
        case State::SbIac:
            if (b == kIac) {
                if (sb_.size() < kSbLimit)
                    sb_ += c;
                state_ = State::Sb;
            } else {
                // IAC SE ends it; any other command inside is a broken one, ended all the same.
                if (b == kSe && !sb_.empty())
                    commands.push_back({kSb, static_cast<std::uint8_t>(sb_[0]), sb_.substr(1)});
                sb_.clear();
                state_ = State::Data;
            }
            break;
        }
    }
}

std::optional<ComPortReply> ParseComPortReply(std::string_view payload) {
    if (payload.size() < 2)
        return std::nullopt;
    const auto code = static_cast<std::uint8_t>(payload[0]);
    // Codes up to 100 are client commands, not server answers.
    if (code <= comport::kServerOffset)
        return std::nullopt;
    // Example: payload 101 00 00 25 80 gives command 1 (SET-BAUDRATE) and value 9600; payload 103
    // 01 gives command 3 and value 1.
    ComPortReply r{static_cast<std::uint8_t>(code - comport::kServerOffset), 0};
    const std::string_view value = payload.substr(1);
    if (r.command == comport::kSetBaudRate) {
        if (value.size() < 4)
            return std::nullopt;
        for (int i = 0; i < 4; ++i)
            r.value = (r.value << 8) | static_cast<std::uint8_t>(value[std::size_t(i)]);
    } else {
        r.value = static_cast<std::uint8_t>(value[0]);
    }
    return r;
}

bool Rfc2217Client::accepted(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

std::string Rfc2217Client::start(std::uint32_t baud) {
    using namespace comport;
    // Marking our requests WantYes lets the server's WILL and DO answers settle them without a
    // reply; the line settings follow at once rather than waiting for that agreement.
    ours_[kBinary] = Side::WantYes;
    theirs_[kBinary] = Side::WantYes;
    ours_[kComPort] = Side::WantYes;
    return Negotiation(kWill, kBinary) + Negotiation(kDo, kBinary) + Negotiation(kWill, kComPort) +
           SetBaudRate(baud) + ComPortCommand(kSetDataSize, std::string(1, char(8))) +
           ComPortCommand(kSetParity, std::string(1, char(kParityNone))) +
           ComPortCommand(kSetStopSize, std::string(1, char(kOneStopBit))) +
           ComPortCommand(kSetControl, std::string(1, char(kNoFlowControl)));
}

Rfc2217Client::Input Rfc2217Client::feed(std::string_view in) {
    Input out;
    std::vector<Command> commands;
    decoder_.feed(in, out.data, commands);
    for (const Command& c : commands) {
        if (c.verb == kSb) {
            if (c.option != kComPort)
                continue;
            // When several speed confirmations arrive in one read, the last one is kept.
            if (const auto r = ParseComPortReply(c.payload);
                r && r->command == comport::kSetBaudRate)
                out.baudConfirmed = r->value;
            continue;
        }
        // WILL/WONT speak of the server's side, DO/DONT of ours. A request is answered only
        // when it changes the state, so two sides never loop.
        const bool aboutTheirs = c.verb == kWill || c.verb == kWont;
        Side& side = aboutTheirs ? theirs_[c.option] : ours_[c.option];
        const bool enable = c.verb == kWill || c.verb == kDo;
        const std::uint8_t yes = aboutTheirs ? kDo : kWill;
        const std::uint8_t no = aboutTheirs ? kDont : kWont;
        if (enable) {
            if (side == Side::Yes)
                continue;
            // WantYes means this is the server's answer to our own request, so it is noted and not
            // answered.
            if (side == Side::WantYes) {
                side = Side::Yes;
            } else if (accepted(c.option)) {
                side = Side::Yes;
                out.reply += Negotiation(yes, c.option);
            } else {
                side = Side::No;
                out.reply += Negotiation(no, c.option);
            }
        } else {
            if (side == Side::No)
                continue;
            // Turning off an option that was on is acknowledged; a refused pending request just
            // drops to No.
            if (side == Side::Yes)
                out.reply += Negotiation(no, c.option);
            side = Side::No;
        }
    }
    return out;
}

} // namespace tq6::telnet
