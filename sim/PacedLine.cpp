/*
 * Stamps each pushed byte with the moment it finishes arriving, one byte time after the previous
 * one, and take() releases the bytes whose moment has passed, in order.
 */
#include "PacedLine.h"

#include <algorithm>

namespace tq6::sim {

void PacedLine::setBaud(unsigned baud) {
    if (baud == 0)
        return;
    // Rounded up, so a paced transfer is never faster than the real line.
    byteTime_ = SimTime{(10'000'000ull + baud - 1) / baud};
}

void PacedLine::push(std::string_view bytes, SimTime now) {
    // A push while earlier bytes are still in flight starts after them; at 57600 baud each byte
    // adds ceil(10,000,000 / 57600) = 174 µs.
    SimTime t = std::max(now, lineFreeAt_);
    for (char c : bytes) {
        t += byteTime_;
        queue_.push_back({c, t});
    }
    lineFreeAt_ = t;
}

std::string PacedLine::take(SimTime now, SimTime* lastArrived) {
    std::string out;
    while (!queue_.empty() && queue_.front().Arrives <= now) {
        out += queue_.front().Value;
        if (lastArrived)
            *lastArrived = queue_.front().Arrives;
        queue_.pop_front();
    }
    return out;
}

std::optional<SimTime> PacedLine::nextArrival() const {
    if (queue_.empty())
        return std::nullopt;
    return queue_.front().Arrives;
}

} // namespace tq6::sim
