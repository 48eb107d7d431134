#pragma once

// Test helpers around the tq6-sim executable: start it as a child process, talk to the
// device it offers as a serial port, stop it.

#include "Pty.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tq6::simtest {

using Millis = std::chrono::milliseconds;

// tq6-sim as a child process, with its standard input and output on pipes and its standard
// error collected in a file. The destructor stops it if it still runs.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The first line of standard output, without its newline; empty if none came in time.
    const std::string& device() const { return device_; }
    pid_t pid() const { return pid_; }

    void writeStdin(const std::string& text);
    void closeStdin();
    void signal(int signo);

    // Waits for the process to end; its exit status (or 128 + signal), or nothing on timeout.
    std::optional<int> waitExit(Millis timeout);
    // Everything written to standard output after the first line (should be nothing).
    std::string moreStdout() const { return moreStdout_; }
    std::string stderrText() const;

private:
    pid_t pid_ = -1;
    pty::UniqueFd stdin_;
    pty::UniqueFd stdout_;
    std::string stderrPath_;
    std::string device_;
    std::string moreStdout_;
    std::optional<int> status_;
};

// The host side: a serial port opened on the device path.
class SerialClient {
public:
    SerialClient(const std::string& path, unsigned baud);

    void setSpeed(unsigned baud);
    void write(std::string_view bytes);
    // Reads until `expected` has arrived as a whole (returns everything read), or the time is
    // up (returns what came).
    std::string readUntil(std::string_view expected, Millis timeout);
    // Reads until `count` bytes have arrived or the time is up.
    std::string readCount(std::size_t count, Millis timeout);
    // Reads whatever arrives within the time.
    std::string readFor(Millis time);
    // Reads until the other side goes away; true if it did within the time.
    bool waitHangup(Millis timeout);
    int fd() const { return fd_.get(); }

private:
    std::string readWhile(const std::function<bool(const std::string&)>& more, Millis timeout);

    pty::UniqueFd fd_;
};

} // namespace tq6::simtest
