#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tq6 {

// A port reached over the network through ser2net: tcp://HOST:PORT (raw TCP, line settings
// fixed by ser2net) or rfc2217://HOST:PORT (telnet with RFC 2217, line settings set by the tool).
struct NetworkAddress {
    enum class Kind { RawTcp, Rfc2217 };
    Kind kind = Kind::RawTcp;
    std::string host; // an IPv6 address without its brackets
    std::uint16_t port = 0;
    bool operator==(const NetworkAddress&) const = default;
};

inline constexpr const char* kNetworkAddressSyntax = "tcp://HOST:PORT or rfc2217://HOST:PORT";

// True when `text` is meant as a network address (it has a scheme), so a malformed one is
// refused rather than tried as a device path.
bool LooksLikeNetworkAddress(const std::string& text);
// The address, or nothing with the reason in `error`.
std::optional<NetworkAddress> ParseNetworkAddress(const std::string& text,
                                                  std::string* error = nullptr);
std::string FormatNetworkAddress(const NetworkAddress& address);

} // namespace tq6
