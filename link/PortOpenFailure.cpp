#include "PortOpenFailure.h"

namespace tq6 {

std::string DescribePortOpenFailure(const std::string& device, PortOpenError kind,
                                    const std::string& systemReason,
                                    const std::string& deviceGroup) {
    std::string text = "Cannot open " + device;
    if (!systemReason.empty())
        text += ": " + systemReason;
    switch (kind) {
    case PortOpenError::NotFound:
        return text + ". Is the adapter plugged in?";
    case PortOpenError::AccessDenied: {
        // Serial adapters belong to a group whose members may use them (dialout on Debian);
        // root and tty own terminals nobody joins a group for, and nogroup stands for a group
        // this system cannot name (a device from another user namespace).
        const bool named = !deviceGroup.empty() && deviceGroup != "root" && deviceGroup != "tty" &&
                           deviceGroup != "nogroup";
        return text + ". Add your user to the " + (named ? deviceGroup : std::string("dialout")) +
               " group, then log in again.";
    }
    case PortOpenError::InUse:
        return text + ". Another program is using it; close that program first.";
    case PortOpenError::Other:
        break;
    }
    return text + ".";
}

} // namespace tq6
