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

// Why a firmware update is refused over a raw network port: ser2net sets that line's speed, and
// the boot loader needs another one.
inline constexpr const char* kRawLineFixedSpeed =
    "The firmware cannot be updated over a raw tcp:// network port: the tool cannot change the "
    "line speed there for the boot loader. Add the port as rfc2217://HOST:PORT (ser2net's "
    "telnet mode with RFC 2217) and update over that.";

// True when `text` is meant as a network address (it has a scheme), so a malformed one is
// refused rather than tried as a device path.
bool LooksLikeNetworkAddress(const std::string& text);
// The address, or nothing with the reason in `error`.
std::optional<NetworkAddress> ParseNetworkAddress(const std::string& text,
                                                  std::string* error = nullptr);
std::string FormatNetworkAddress(const NetworkAddress& address);

} // namespace tq6
