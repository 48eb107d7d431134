#pragma once

#include "SimTime.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tq6::sim {

// One direction of a serial line at wire speed: a byte takes ten bit times (start bit, eight
// data bits, stop bit), and bytes leave one after another in the order they were queued.
class PacedLine {
public:
    explicit PacedLine(unsigned baud = 57600) { setBaud(baud); }

    // Later bytes travel at the new speed; an unknown speed (0) keeps the old one.
    void setBaud(unsigned baud);
    SimTime byteTime() const { return byteTime_; }

    void push(std::string_view bytes, SimTime now);
    // The bytes that have fully arrived by `now`; `lastArrived`, when given, gets the time at
    // which the last of them arrived.
    std::string take(SimTime now, SimTime* lastArrived = nullptr);
    // When the next byte will have arrived, if any is on its way.
    std::optional<SimTime> nextArrival() const;
    bool empty() const { return queue_.empty(); }

private:
    struct Byte {
        char Value;
        SimTime Arrives;
    };
    std::deque<Byte> queue_;
    SimTime byteTime_{0};
    SimTime lineFreeAt_{0};
};

} // namespace tq6::sim
