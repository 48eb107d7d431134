#include "PortOpenFailure.h"

#include <gtest/gtest.h>

using namespace tq6;

namespace {

struct Case {
    const char* name;
    PortOpenError kind;
    const char* reason;
    const char* group;
    const char* expected;
};

class PortOpenFailureText : public ::testing::TestWithParam<Case> {};

TEST_P(PortOpenFailureText, NamesPortReasonAndRemedy) {
    const Case& c = GetParam();
    EXPECT_EQ(DescribePortOpenFailure("/dev/ttyUSB0", c.kind, c.reason, c.group), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PortOpenFailureText,
    ::testing::Values(
        Case{"missing", PortOpenError::NotFound, "No such file or directory", "",
             "Cannot open /dev/ttyUSB0: No such file or directory. Is the adapter plugged in?"},
        Case{"dialout", PortOpenError::AccessDenied, "Permission denied", "dialout",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"uucp", PortOpenError::AccessDenied, "Permission denied", "uucp",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the uucp group, then "
             "log in again."},
        Case{"group unknown", PortOpenError::AccessDenied, "Permission denied", "",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"terminal group", PortOpenError::AccessDenied, "Permission denied", "tty",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"unmapped group", PortOpenError::AccessDenied, "Permission denied", "nogroup",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"in use", PortOpenError::InUse, "Permission error while locking the device", "",
             "Cannot open /dev/ttyUSB0: Permission error while locking the device. Another "
             "program is using it; close that program first."},
        Case{"other", PortOpenError::Other, "Input/output error", "",
             "Cannot open /dev/ttyUSB0: Input/output error."},
        Case{"no reason", PortOpenError::Other, "", "", "Cannot open /dev/ttyUSB0."}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

} // namespace
