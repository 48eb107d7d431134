#include "NetworkAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tq6 {

namespace {
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}
} // namespace

bool LooksLikeNetworkAddress(const std::string& text) {
    // Only the "://" separator is checked; ParseNetworkAddress judges the scheme.
    return text.find("://") != std::string::npos;
}

std::optional<NetworkAddress> ParseNetworkAddress(const std::string& text, std::string* error) {
    const std::string syntax = std::string(" (expected ") + kNetworkAddressSyntax + ")";
    const std::size_t sep = text.find("://");
    if (sep == std::string::npos) {
        Fail(error, "'" + text + "' is not a network address" + syntax);
        return std::nullopt;
    }
    NetworkAddress a;
    const std::string scheme = Lower(text.substr(0, sep));
    if (scheme == "tcp") {
        a.kind = NetworkAddress::Kind::RawTcp;
    } else if (scheme == "rfc2217") {
        a.kind = NetworkAddress::Kind::Rfc2217;
    } else {
        Fail(error, "unknown kind of network port '" + text.substr(0, sep) + "://'" + syntax);
        return std::nullopt;
    }
    std::string rest = text.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string host, port;
    if (!rest.empty() && rest.front() == '[') {
        // A bracketed host is taken whole: "[::1]:4001" gives host "::1" and port "4001". The
        // closing bracket must be followed directly by a colon.
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            Fail(error, "'" + text + "' has no port number" + syntax);
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        // The last colon splits host from port, so any colon left in the host means an unbracketed
        // IPv6 address.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            Fail(error, "'" + text + "' has no port number" + syntax);
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.find(':') != std::string::npos) {
            Fail(error, "'" + text + "': an IPv6 address goes in brackets, [::1]" + syntax);
            return std::nullopt;
        }
    }
    // A colon or percent sign only gets this far through the bracketed form, which lets IPv6
    // addresses and their zone suffixes through.
    const bool hostOk = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
    });
    if (!hostOk) {
        Fail(error, "'" + text + "' has no usable host name" + syntax);
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars must use up the whole port text, so "40a1", "+4001", 0 and anything above 65535
    // all fail.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535) {
        Fail(error, "'" + text + "': the port number must be 1 to 65535" + syntax);
        return std::nullopt;
    }
    a.host = host;
    a.port = static_cast<std::uint16_t>(value);
    return a;
}

std::string FormatNetworkAddress(const NetworkAddress& a) {
    // Only a host that came through the bracketed form can hold a colon, so such a host is
    // bracketed again on the way out.
    const bool v6 = a.host.find(':') != std::string::npos;
    return std::string(a.kind == NetworkAddress::Kind::Rfc2217 ? "rfc2217://" : "tcp://") +
           (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

} // namespace tq6
