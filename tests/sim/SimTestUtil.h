#pragma once

// Shorthands for tests that talk to the controller model through its byte interface.

#include "Frame.h"
#include "MessageCodes.h"

#include <string>
#include <string_view>
#include <vector>

namespace tq6::simtest {

// A request frame as the tool writes it.
inline std::string Req(std::uint8_t address, Msg message, const Bytes& payload = {}) {
    return FormatFrame(address, code(message), payload);
}

// A reply line exactly as the controller writes it.
inline std::string Rep(std::uint8_t address, Msg message, const Bytes& payload = {}) {
    return FormatReply(code(message), address, payload);
}

inline Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Splits controller output into lines, each with its CR.
inline std::vector<std::string> Lines(std::string_view out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\r') {
            lines.emplace_back(out.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < out.size())
        lines.emplace_back(out.substr(start));
    return lines;
}

constexpr std::uint8_t kRadio1 = kFirstRadioAddress;
constexpr std::uint8_t kRadio2 = 0x1A;
constexpr std::uint8_t kRadio3 = 0x1B;
constexpr std::uint8_t kRadio4 = 0x1C;

} // namespace tq6::simtest
