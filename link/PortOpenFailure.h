#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tq6 {

// Why a serial port could not be opened, as far as the operator can do something about it.
enum class PortOpenError {
    NotFound,     // no such device: unplugged, or a mistyped path
    AccessDenied, // the device's permissions keep this user out
    InUse,        // another program holds the device (its lock or an exclusive open)
    StaleLock,    // a lock file left by a program that no longer runs, which this user may
                  // not remove
    Other,
};

// A port's lock file whose program has ended.
struct StaleLock {
    std::string path; // with its folder's links resolved: /run/lock/LCK..ttyUSB0
    long pid = 0;     // the process it names
};

// The folders the serial port library looks in for a port's lock file, in its order.
std::vector<std::string> SerialLockFolders();

// The lock file of `device` (the path the port was opened by) when it names a process that no
// longer runs on this machine and this user may not remove it, so that the port stays "locked"
// for ever; nothing when there is no such file, its process runs, or it could be removed.
std::optional<StaleLock>
FindStaleLock(const std::string& device,
              const std::vector<std::string>& folders = SerialLockFolders());

// One line for the message log and the link indicator's tool tip: the port, the system's
// reason and, where there is one, the usual remedy. `deviceGroup` is the group owning the
// device node, used to name the group to join; empty when unknown. `lock` is the stale lock
// file of a StaleLock.
std::string DescribePortOpenFailure(const std::string& device, PortOpenError kind,
                                    const std::string& systemReason,
                                    const std::string& deviceGroup = {},
                                    const StaleLock& lock = {});

} // namespace tq6
