#pragma once

// Small POSIX pseudo-terminal helpers shared by the simulator and by tests that need a serial
// port to talk to. Linux only; no Qt.

#include <string>

namespace tq6::pty {

// Owns one file descriptor and closes it when destroyed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The two ends of a new pseudo-terminal. The master side is what a device model reads and
// writes; the slave path is what a serial-port client opens as if it were /dev/ttyUSB0.
struct PtyPair {
    UniqueFd Master;
    std::string SlavePath;
};

// Opens a new pseudo-terminal pair (posix_openpt, grantpt, unlockpt, ptsname). The master is
// non-blocking and close-on-exec. Throws std::system_error on failure.
PtyPair OpenPty();

// Opens a terminal device read/write without making it the controlling terminal; the
// descriptor is close-on-exec, and non-blocking when asked. Throws std::system_error.
UniqueFd OpenTerminal(const std::string& path, bool nonBlocking = false);

// Raw 8N1, no flow control, no echo, no character translation, reads return whatever has
// arrived (VMIN 0, VTIME 0), at the given speed in baud. Returns false (errno set) on failure
// or for a speed without a termios constant.
bool MakeRaw(int fd, unsigned baud);

// Changes only the speed of a terminal, keeping its other settings. Returns false on failure.
bool SetSpeed(int fd, unsigned baud);

// The output speed currently set on a terminal in baud, or 0 when it cannot be read.
unsigned LineSpeed(int fd);

// Conversions between baud numbers and termios speed constants; 0 when there is none.
unsigned SpeedConstant(unsigned baud);
unsigned BaudFromConstant(unsigned speed);

} // namespace tq6::pty
