#include "RxPath.h"

#include <utility>

namespace tq6 {

void RxAssembler::fillRing() {
    while (ring_.Count < sizeof ring_.Data && pendingPos_ < pending_.size()) {
        ring_.Data[ring_.Head] = static_cast<std::uint8_t>(pending_[pendingPos_++]);
        ring_.Count++;
        ring_.Head = (ring_.Head + 1) % 256;
    }
    if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
    }
}

void RxAssembler::feed(std::string_view chunk) {
    pending_.append(chunk);
    for (;;) {
        fillRing();
        if (ring_.Count == 0)
            return;
        while (ring_.Count > 0) {
            const std::uint8_t b = ring_.Data[ring_.Tail];
            ring_.Tail = (ring_.Tail + 1) % 256;
            ring_.Count--;
            if (b == 0x0D) {
                if (std::exchange(overflowing_, false))
                    continue; // the end of a line that was dropped
                // Taken out before the handler runs: bytes fed meanwhile start the next line.
                std::string line;
                line.swap(rxLine_);
                onLine_(std::move(line));
            } else if (b >= 0x1F && b <= 0x7F) {
                if (overflowing_) {
                    ++dropped_;
                } else if (rxLine_.size() < kMaxLineLength) {
                    rxLine_.push_back(static_cast<char>(b));
                } else {
                    // The whole line goes: its start is no more a reply than its end.
                    dropped_ += rxLine_.size() + 1;
                    rxLine_.clear();
                    overflowing_ = true;
                    ++overlongLines_;
                    if (onOverflow_)
                        onOverflow_();
                }
            }
        }
    }
}

} // namespace tq6
