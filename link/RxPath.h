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
//
// A line is kept up to kMaxLineLength characters. A line that runs longer (noise, a wrong line
// speed, a device that never sends a carriage return) is no reply: the rest of it is dropped up
// to the next carriage return, and that line is not handed on, so memory stays flat however
// long the stream runs. The overflow handler hears of each such line once, when it overflows.
class RxAssembler {
public:
    // The longest reply is the firmware text or an antenna name, well under a hundred
    // characters; a line of twice the ring's size is none.
    static constexpr std::size_t kMaxLineLength = 512;

    using LineHandler = std::function<void(std::string line)>;
    using OverflowHandler = std::function<void()>;

    explicit RxAssembler(LineHandler onLine, OverflowHandler onOverflow = {})
        : onLine_(std::move(onLine)), onOverflow_(std::move(onOverflow)) {}

    void feed(std::string_view chunk);

    const std::string& RxLine() const { return rxLine_; }
    const TRxBuffer& RxBuffer() const { return ring_; }
    // Bytes held between calls: the line so far and what waits for the ring.
    std::size_t retained() const { return rxLine_.size() + (pending_.size() - pendingPos_); }
    // Over-long lines seen, and the characters dropped from them.
    std::size_t overlongLines() const { return overlongLines_; }
    std::size_t droppedCharacters() const { return dropped_; }

private:
    void fillRing();

    LineHandler onLine_;
    OverflowHandler onOverflow_;
    TRxBuffer ring_;
    std::string rxLine_;
    bool overflowing_ = false; // in a line that ran past kMaxLineLength
    std::size_t overlongLines_ = 0;
    std::size_t dropped_ = 0;
    std::string pending_; // bytes read but not yet in the ring
    std::size_t pendingPos_ = 0;
};

} // namespace tq6
