#pragma once

// The controller's boot loader as the uploader sees it, in memory: the AVR109 subset with a
// real flash and page buffer behind it. Tests bend its answers through `answer`.

#include "HexImage.h"
#include "UploadHost.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tq6::testing {

class FakeBootLoader {
public:
    FakeBootLoader() {
        Flash.fill(0x5A); // something that is neither erased nor zero
        pageBuffer_.fill(0xFF);
    }

    // The reply the real boot loader gives to one command.
    Bytes Handle(const Bytes& cmd) {
        ++Commands;
        if (answer) {
            if (std::optional<Bytes> r = answer(cmd))
                return *r;
        }
        return Standard(cmd);
    }

    Bytes Standard(const Bytes& cmd) {
        if (cmd.empty())
            return {};
        const Bytes ack{0x0D};
        switch (cmd[0]) {
        case 'P':
            Programming = true;
            return ack;
        case 'e':
            Flash.fill(0xFF);
            ++Erases;
            return ack;
        case 'A':
            Address = static_cast<std::uint16_t>(cmd.at(1) << 8 | cmd.at(2));
            return ack;
        case 'c':
            pageBuffer_[(Address * 2u) & 0xFF] = cmd.at(1);
            return ack;
        case 'C':
            pageBuffer_[(Address * 2u + 1) & 0xFF] = cmd.at(1);
            Address = static_cast<std::uint16_t>(Address + 1);
            return ack;
        case 'm': {
            const std::uint32_t base = (Address * 2u) & 0xFF00;
            for (std::uint32_t i = 0; i < kPageSize; ++i)
                Flash[base + i] = pageBuffer_[i];
            pageBuffer_.fill(0xFF);
            ++PagesWritten;
            return ack;
        }
        case 'L':
            Programming = false;
            return ack;
        case 'R': {
            const std::uint32_t a = Address * 2u;
            Address = static_cast<std::uint16_t>(Address + 1);
            return {Flash[a + 1], Flash[a]}; // high byte first
        }
        case 'E':
            Exited = true;
            return {};
        default:
            return {'?'};
        }
    }

    std::function<std::optional<Bytes>(const Bytes& cmd)> answer;

    FlashImage Flash{};
    std::uint16_t Address = 0;
    bool Programming = false;
    bool Exited = false;
    int Erases = 0;
    int PagesWritten = 0;
    long Commands = 0;

private:
    std::array<std::uint8_t, kPageSize> pageBuffer_{};
};

// A HEX file of `data` placed at `start`, 16 bytes a record.
inline std::string HexText(const std::vector<std::uint8_t>& data, std::uint32_t start = 0) {
    std::string out;
    char buf[24];
    for (std::size_t off = 0; off < data.size(); off += 16) {
        const std::size_t n = std::min<std::size_t>(16, data.size() - off);
        const std::uint32_t a = start + static_cast<std::uint32_t>(off);
        unsigned sum = static_cast<unsigned>(n) + (a >> 8 & 0xFF) + (a & 0xFF);
        std::snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<unsigned>(n), a & 0xFFFF);
        out += buf;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", data[off + i]);
            out += buf;
            sum += data[off + i];
        }
        std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += buf;
    }
    out += ":00000001FF\r\n";
    return out;
}

// Firmware-looking bytes that differ from page to page.
inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 1) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

} // namespace tq6::testing
