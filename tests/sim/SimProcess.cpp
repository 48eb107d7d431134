/*
 * Runs the tq6-sim executable as a child process for tests and talks to the serial device it
 * offers. SimProcess forks and executes the program with pipes on standard input and output and a
 * temporary file on standard error, then reads the first output line as the device path. waitExit
 * drains the rest of standard output until it closes, reaps the child and caches its status, which
 * the destructor checks before sending SIGTERM and, if that does not work, SIGKILL. SerialClient
 * opens that device as a raw terminal and reads through poll with a deadline, so every wait ends
 * at its timeout instead of hanging.
 */
#include "SimProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tq6::simtest {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, clamped at 0 because a negative poll timeout would wait
// forever; once the deadline has passed, poll only checks and returns.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
    // mkstemp replaces the six X's with a unique name and opens the file; the path is kept so
    // stderrText can read it and the destructor can remove it.
    char tmpl[] = "/tmp/tq6-sim-stderr-XXXXXX";
    const int errFd = ::mkstemp(tmpl);
    if (errFd < 0)
        throw std::runtime_error("mkstemp failed");
    stderrPath_ = tmpl;

    int in[2], out[2];
    // O_CLOEXEC keeps these pipe ends out of the executed program; dup2 in the child makes copies
    // on 0, 1 and 2 without that flag, so only those copies survive execv.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {TQ6_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // execv takes mutable char pointers ending in a null pointer; they point into `argv`, which
    // stays alive through the exec.
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    // If execv fails, the child exits with 127, so the parent sees no device line and waitExit
    // reports 127.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    ::close(errFd);
    ::close(in[0]);
    ::close(out[1]);
    // The parent closes the child's ends first: with the only other write end of `out` in the
    // child, reading stdout_ reports end of file once the child ends, and closing stdin_ gives the
    // child end of input.
    stdin_.reset(in[1]);
    stdout_.reset(out[0]);
    // The pipe descriptors are already owned by stdin_ and stdout_ at this point, so the throw
    // closes them.
    if (pid_ < 0)
        throw std::runtime_error("fork failed");

    // The first line names the device.
    const auto deadline = Clock::now() + Millis(5000);
    // Reads until a newline shows up, for at most 5 s; on timeout or end of file device_ stays
    // empty, as it does when the program stops before printing a device.
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd p{stdout_.get(), POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0)
            break;
        char buf[256];
        const ssize_t n = ::read(stdout_.get(), buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    const auto nl = text.find('\n');
    if (nl != std::string::npos) {
        device_ = text.substr(0, nl);
        // Output that came in the same reads after the first line is kept for moreStdout.
        moreStdout_ = text.substr(nl + 1);
    }
}

SimProcess::~SimProcess() {
    // Does nothing to a child already reaped by waitExit; otherwise asks it to stop with SIGTERM,
    // gives it 3 s, then kills and reaps it so no zombie is left.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGTERM);
        if (!waitExit(Millis(3000))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ::unlink(stderrPath_.c_str());
}

void SimProcess::writeStdin(const std::string& text) {
    // A single write; a partial write counts as failure and throws.
    if (::write(stdin_.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write to stdin failed");
}

void SimProcess::closeStdin() {
    // Closing the only write end makes the child read end of file on standard input.
    stdin_.reset();
}

void SimProcess::signal(int signo) {
    ::kill(pid_, signo);
}

std::optional<int> SimProcess::waitExit(Millis timeout) {
    // A reaped child cannot be waited for again, so the cached status is returned.
    if (status_)
        return status_;
    // The child's standard output closes when it ends; wait for that, then reap it.
    const auto deadline = Clock::now() + timeout;
    // Everything read is appended to moreStdout_, and a read of 0 (end of file) ends the loop; a
    // poll timeout returns nothing and leaves the child unreaped, so a later call can wait again.
    for (;;) {
        pollfd p{stdout_.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready <= 0)
            return std::nullopt;
        char buf[256];
        const ssize_t n = ::read(stdout_.get(), buf, sizeof buf);
        if (n > 0) {
            moreStdout_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        break;
    }
    int st = 0;
    if (::waitpid(pid_, &st, 0) != pid_)
        return std::nullopt;
    // A normal exit gives its code; death by a signal gives 128 plus the signal number, e.g.
    // SIGKILL (9) gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
}

std::string SimProcess::stderrText() const {
    // Reads the whole file afresh on each call, so it shows whatever the child has written so far.
    std::ifstream in(stderrPath_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

SerialClient::SerialClient(const std::string& path, unsigned baud)
    : fd_(pty::OpenTerminal(path, true)) {
    // The device is opened first, then made raw at `baud`; a refused speed throws with the path in
    // the message.
    if (!pty::MakeRaw(fd_.get(), baud))
        throw std::runtime_error("cannot set up " + path);
}

void SerialClient::setSpeed(unsigned baud) {
    if (!pty::SetSpeed(fd_.get(), baud))
        throw std::runtime_error("cannot change speed");
}

void SerialClient::write(std::string_view bytes) {
    // Loops because a write may take only part of the bytes; when it takes none (EAGAIN, EINTR or
    // 0) it waits up to 100 ms for room and tries again, and any other error throws.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("write failed");
        pollfd p{fd_.get(), POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

std::string SerialClient::readUntil(std::string_view expected, Millis timeout) {
    // Searches the whole text gathered so far, so the result includes any bytes that came before
    // `expected` and may run past it to the end of the last read.
    return readWhile(
        [&](const std::string& got) { return got.find(expected) == std::string::npos; }, timeout);
}

std::string SerialClient::readCount(std::size_t count, Millis timeout) {
    // Can return more than `count` bytes when a single read brings more.
    return readWhile([&](const std::string& got) { return got.size() < count; }, timeout);
}

std::string SerialClient::readWhile(const std::function<bool(const std::string&)>& more,
                                    Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    // The condition is checked before each read, so it first decides on an empty string; reading
    // stops on a poll timeout, end of file or an error other than EAGAIN and EINTR, which try
    // again.
    while (more(got)) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

std::string SerialClient::readFor(Millis time) {
    // Waits for an 8-byte pattern, so the read normally runs for the whole time and ends early
    // only if those bytes arrive or the port closes.
    return readUntil(std::string_view("\xFF\xFE never", 8), time);
}

bool SerialClient::waitHangup(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0)
            return false;
        // A hangup or error flag on the descriptor counts as the other side having gone.
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        char buf[256];
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        // Bytes still arriving are thrown away; a read of 0 or an EIO error also means the other
        // side has gone.
        if (n == 0 || (n < 0 && errno == EIO))
            return true;
    }
}

} // namespace tq6::simtest
