/*
 * Checks that RequestLowLatency refuses a missing port, and that on a pseudo-terminal, whatever it
 * answers, the line still carries a byte from slave to master.
 */
#include "PortLatency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

using namespace tq6;

TEST(PortLatency, RefusedWithoutAPort) {
    EXPECT_FALSE(RequestLowLatency(-1, true).has_value());
}

TEST(PortLatency, PseudoTerminalRefusesHarmlessly) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // A pseudo-terminal has no serial driver settings; the request must not disturb it.
    const auto previous = RequestLowLatency(slave, true);
    // A returned value is the setting from before the request, so it is written back to leave the
    // terminal as it was found.
    if (previous)
        RequestLowLatency(slave, *previous);
    EXPECT_EQ(::write(slave, "x", 1), 1);
    char c = 0;
    EXPECT_EQ(::read(master, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    ::close(slave);
    ::close(master);
}
