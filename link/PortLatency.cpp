/*
 * Reads the Linux serial driver's flags, sets or clears the low-latency bit, and returns the prior
 * state. Other systems report no support.
 */
#include "PortLatency.h"

#if defined(__linux__)
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace tq6 {

std::optional<bool> RequestLowLatency(int fd, bool on) {
#if defined(__linux__)
    if (fd < 0)
        return std::nullopt;
    serial_struct settings{};
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0)
        return std::nullopt;
    const bool was = (settings.flags & ASYNC_LOW_LATENCY) != 0;
    // When the flag is already as asked, nothing is written, so a later restore with this value
    // changes nothing.
    if (was == on)
        return was;
    if (on)
        settings.flags |= ASYNC_LOW_LATENCY;
    else
        settings.flags &= ~ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &settings) != 0)
        return std::nullopt;
    return was;
#else
    (void)fd;
    (void)on;
    return std::nullopt;
#endif
}

} // namespace tq6
