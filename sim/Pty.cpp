/*
 * Wraps POSIX pseudo-terminal and termios calls: OpenPty creates the master side a device model
 * polls, OpenTerminal opens a terminal by path, and MakeRaw and SetSpeed configure a terminal
 * through a fixed table mapping baud numbers to termios speed constants. Failures while opening
 * throw std::system_error carrying errno, while the terminal setters return false with errno set.
 */
#include "Pty.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace tq6::pty {

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

struct SpeedEntry {
    unsigned Baud;
    speed_t Constant;
};

// Only these speeds are accepted; any other baud makes SpeedConstant return 0, which MakeRaw and
// SetSpeed report as EINVAL.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

} // namespace

// The self-check keeps a self-move from closing the descriptor it is about to keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes only a valid descriptor, so resetting an empty holder, or passing -1, just clears it.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

unsigned SpeedConstant(unsigned baud) {
    for (const auto& s : kSpeeds)
        if (s.Baud == baud)
            return s.Constant;
    return 0;
}

unsigned BaudFromConstant(unsigned speed) {
    for (const auto& s : kSpeeds)
        if (s.Constant == speed)
            return s.Baud;
    return 0;
}

PtyPair OpenPty() {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid())
        throwErrno("posix_openpt");
    if (::grantpt(master.get()) != 0)
        throwErrno("grantpt");
    if (::unlockpt(master.get()) != 0)
        throwErrno("unlockpt");
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0)
        throwErrno("ptsname");
    // The current flags are read first so that setting O_NONBLOCK keeps the ones already on the
    // master.
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throwErrno("fcntl");
    return PtyPair{std::move(master), name};
}

UniqueFd OpenTerminal(const std::string& path, bool nonBlocking) {
    UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)));
    if (!fd.valid())
        throwErrno("open terminal");
    return fd;
}

bool MakeRaw(int fd, unsigned baud) {
    if (SpeedConstant(baud) == 0) {
        errno = EINVAL;
        return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // cfmakeraw already sets eight data bits without parity; this also clears two stop bits and
    // hardware flow control, and CLOCAL ignores modem control lines.
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // The speed is applied by a second tcsetattr, after the raw settings are in place.
    return ::tcsetattr(fd, TCSANOW, &t) == 0 && SetSpeed(fd, baud);
}

bool SetSpeed(int fd, unsigned baud) {
    const unsigned speed = SpeedConstant(baud);
    if (speed == 0) {
        errno = EINVAL;
        return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

unsigned LineSpeed(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return 0;
    return BaudFromConstant(::cfgetospeed(&t));
}

} // namespace tq6::pty
