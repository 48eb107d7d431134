#pragma once

#include <optional>

namespace tq6 {

// Asks the serial driver behind `fd` for low latency (or gives it back). The boot-loader
// protocol sends one short command at a time and waits for its answer, so a USB adapter that
// holds received bytes for its latency timer (16 ms by default on common chips) slows an
// upload many times over.
//
// Returns the setting found before the change, to be restored after the upload, or nothing
// when the driver does not support the request (a pseudo-terminal, most non-USB ports); the
// port is then left exactly as it was.
std::optional<bool> RequestLowLatency(int fd, bool on);

} // namespace tq6
