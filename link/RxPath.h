#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tq6 {

// The 256-byte receive ring.
struct TRxBuffer {
    std::uint16_t Head = 0;
    std::uint16_t Tail = 0;
    std::uint16_t Count = 0;
    std::uint8_t Data[256] = {};
};

// Turns received chunks into lines: bytes pass through the ring, a CR ends a line, bytes
// 0x1F..0x7F are kept and everything else is dropped.
//
// The line handler may run a nested event loop that feeds more bytes (a modal notice, the
// link-up waits). That nested feed drains everything still waiting, the outer one's leftovers
// included, so every byte is handled once and in arrival order. A chunk larger than the ring
// is passed through it in ring-sized portions.
class RxAssembler {
public:
    using LineHandler = std::function<void(std::string line)>;

    explicit RxAssembler(LineHandler onLine) : onLine_(std::move(onLine)) {}

    void feed(std::string_view chunk);

    const std::string& RxLine() const { return rxLine_; }
    const TRxBuffer& RxBuffer() const { return ring_; }

private:
    void fillRing();

    LineHandler onLine_;
    TRxBuffer ring_;
    std::string rxLine_;
    std::string pending_; // bytes read but not yet in the ring
    std::size_t pendingPos_ = 0;
};

} // namespace tq6
