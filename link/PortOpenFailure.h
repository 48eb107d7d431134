#pragma once

#include <string>

namespace tq6 {

// Why a serial port could not be opened, as far as the operator can do something about it.
enum class PortOpenError {
    NotFound,     // no such device: unplugged, or a mistyped path
    AccessDenied, // the device's permissions keep this user out
    InUse,        // another program holds the device (its lock or an exclusive open)
    Other,
};

// One line for the message log and the link indicator's tool tip: the port, the system's
// reason and, where there is one, the usual remedy. `deviceGroup` is the group owning the
// device node, used to name the group to join; empty when unknown.
std::string DescribePortOpenFailure(const std::string& device, PortOpenError kind,
                                    const std::string& systemReason,
                                    const std::string& deviceGroup = {});

} // namespace tq6
