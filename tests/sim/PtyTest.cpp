// The pseudo-terminal helpers.

#include "Pty.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace tq6::pty;

namespace {

// Collects bytes until `want` have arrived, stopping early when nothing comes for 2 seconds or the
// read reports end or error, so a short result shows up as a failed comparison instead of a hang.
std::string readSome(int fd, std::size_t want) {
    std::string got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Sends all 256 byte values each way, so any change a non-raw terminal would make, such as
// line-ending translation, control characters or echo, breaks the comparison.
TEST(Pty, PairCarriesBytesUnchangedBothWays) {
    PtyPair pair = OpenPty();
    ASSERT_TRUE(pair.Master.valid());
    ASSERT_TRUE(std::filesystem::exists(pair.SlavePath)) << pair.SlavePath;
    UniqueFd slave = OpenTerminal(pair.SlavePath);
    ASSERT_TRUE(MakeRaw(slave.get(), 57600));
    EXPECT_EQ(LineSpeed(slave.get()), 57600u);

    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i)
            s += static_cast<char>(i);
        return s;
    }();
    ASSERT_EQ(::write(slave.get(), all.data(), all.size()), 256);
    EXPECT_EQ(readSome(pair.Master.get(), 256), all);
    ASSERT_EQ(::write(pair.Master.get(), all.data(), all.size()), 256);
    EXPECT_EQ(readSome(slave.get(), 256), all);
}

// Changing the speed after MakeRaw must leave canonical mode and echo off, output processing off
// and 8-bit characters, as read back through tcgetattr.
TEST(Pty, SpeedChangeKeepsRawMode) {
    PtyPair pair = OpenPty();
    UniqueFd slave = OpenTerminal(pair.SlavePath, true);
    ASSERT_TRUE(MakeRaw(slave.get(), 57600));
    ASSERT_TRUE(SetSpeed(slave.get(), 19200));
    EXPECT_EQ(LineSpeed(slave.get()), 19200u);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave.get(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

// 12345 has no speed constant, so SpeedConstant gives 0 and MakeRaw refuses it; SetSpeed refuses
// speed 0, and LineSpeed reports 0 for a descriptor that is not open.
TEST(Pty, UnknownSpeedsAreRefused) {
    EXPECT_EQ(SpeedConstant(12345), 0u);
    EXPECT_EQ(BaudFromConstant(SpeedConstant(115200)), 115200u);
    PtyPair pair = OpenPty();
    UniqueFd slave = OpenTerminal(pair.SlavePath);
    EXPECT_FALSE(MakeRaw(slave.get(), 12345));
    EXPECT_FALSE(SetSpeed(slave.get(), 0));
    EXPECT_EQ(LineSpeed(-1), 0u);
}

// Moving leaves the source invalid and hands over the same descriptor; the inner scope's
// destructor closes the pipe's write end, so writing to it afterwards fails with -1.
TEST(Pty, UniqueFdClosesAndMoves) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd a(fds[0]);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), fds[0]);
    { UniqueFd c(fds[1]); }
    EXPECT_EQ(::write(fds[1], "x", 1), -1) << "closed by the destructor";
    EXPECT_THROW(OpenTerminal("/nonexistent/tty"), std::system_error);
}

} // namespace
