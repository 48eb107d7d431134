// tq6-sim: the TQ-6 controller model on a pseudo-terminal.

#include "Controller.h"
#include "PacedLine.h"
#include "Pty.h"
#include "SimOptions.h"
#include "StateFile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace tq6;
using namespace tq6::sim;
using Clock = std::chrono::steady_clock;

// The line's speed is read back from the terminal settings the tool applies; there is no
// notification for that, so it is looked at this often (and whenever bytes arrive).
constexpr SimTime kSpeedWatch = std::chrono::milliseconds(25);
// Changes are saved once no more have come for this long, so an upload is not written to
// disk page by page; but never later than kSaveAtLatest after the first unsaved change.
constexpr SimTime kSaveDelay = std::chrono::milliseconds(250);
constexpr SimTime kSaveAtLatest = std::chrono::seconds(2);
// Output the host does not read piles up in the terminal; beyond this much it is dropped,
// as bytes sent to nobody are on a real line.
constexpr std::size_t kMaxPendingOutput = 1 << 16;

std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

class Runner {
public:
    explicit Runner(SimOptions options)
        : options_(std::move(options)), controller_(options_.Controller) {}

    int run();

private:
    SimTime clock() const { return std::chrono::duration_cast<SimTime>(Clock::now() - started_); }
    void log(const char* what, std::string_view detail = {});
    void catchUp();
    void noteChanges();
    void emit(std::string bytes);
    // `orSentAt`: a speed the bytes may have been sent at instead (0: none).
    void feed(std::string_view bytes, unsigned orSentAt = 0);
    // Takes up a speed the host set; returns the speed before, when it changed (else 0).
    unsigned checkLineSpeed();
    void flushOutput();
    void readMaster();
    void readStdin();
    void readSignals();
    void command(std::string_view line);
    void saveIfDue(bool force);
    void letHostReadTheRest();
    bool setUp();
    void tearDown();
    int pollTimeoutMicros() const;

    SimOptions options_;
    Controller controller_;
    Clock::time_point started_ = Clock::now();
    pty::PtyPair pty_;
    pty::UniqueFd slave_;
    pty::UniqueFd signals_;
    PacedLine toHost_;
    PacedLine fromHost_;
    std::string pendingOut_;
    std::string stdinLine_;
    bool stdinOpen_ = true;
    bool stop_ = false;
    bool linkCreated_ = false;
    std::optional<SimTime> firstUnsaved_;
    std::optional<SimTime> saveAt_;
    std::optional<SimTime> answerFrom_; // set while paced host bytes are being answered
    pid_t parent_ = ::getppid();
};

void Runner::log(const char* what, std::string_view detail) {
    if (!options_.Verbose)
        return;
    const double t = std::chrono::duration<double>(clock()).count();
    std::fprintf(stderr, "[%9.3f] %s %s\n", t, what, printable(detail).c_str());
}

// Brings the model's clock up to now, sending whatever fell due meanwhile.
void Runner::catchUp() {
    const auto before = controller_.mode();
    emit(controller_.advance(clock() - controller_.now()));
    if (controller_.mode() != before)
        log("Program button pressed");
}

void Runner::noteChanges() {
    if (!controller_.takeStateChanged() || options_.StatePath.empty())
        return;
    const SimTime now = clock();
    if (!firstUnsaved_)
        firstUnsaved_ = now;
    saveAt_ = std::min(now + kSaveDelay, *firstUnsaved_ + kSaveAtLatest);
}

void Runner::emit(std::string bytes) {
    if (bytes.empty())
        return;
    if (options_.Pace) {
        toHost_.push(bytes, answerFrom_.value_or(clock()));
        return;
    }
    log("sim ->", bytes);
    pendingOut_ += bytes;
}

void Runner::feed(std::string_view bytes, unsigned orSentAt) {
    if (bytes.empty())
        return;
    log("host->", bytes);
    const auto before = controller_.mode();
    const std::uint64_t dropped = controller_.framingErrors();
    emit(controller_.feed(bytes, orSentAt));
    if (controller_.framingErrors() != dropped)
        log("framing errors, dropped:", std::to_string(controller_.framingErrors() - dropped));
    if (controller_.mode() != before)
        log("firmware started"); // the boot loader's exit command
    noteChanges();
}

unsigned Runner::checkLineSpeed() {
    const unsigned baud = pty::LineSpeed(slave_.get());
    const unsigned was = controller_.lineSpeed();
    if (baud == 0 || baud == was)
        return 0;
    // Bytes still on their way left the host at the old speed: they arrive as sent.
    if (options_.Pace && !fromHost_.empty())
        feed(fromHost_.take(SimTime::max()));
    log("line speed", std::to_string(baud));
    toHost_.setBaud(baud);
    fromHost_.setBaud(baud);
    const auto before = controller_.mode();
    controller_.setLineSpeed(baud);
    if (controller_.mode() != before)
        log("firmware started");
    return was;
}

void Runner::flushOutput() {
    if (options_.Pace) {
        const std::string arrived = toHost_.take(clock());
        if (!arrived.empty()) {
            log("sim ->", arrived);
            pendingOut_ += arrived;
        }
    }
    while (!pendingOut_.empty()) {
        const ssize_t n = ::write(pty_.Master.get(), pendingOut_.data(), pendingOut_.size());
        if (n > 0) {
            pendingOut_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: the terminal is full; poll tells when it drains
    }
    if (pendingOut_.size() > kMaxPendingOutput)
        pendingOut_.erase(0, pendingOut_.size() - kMaxPendingOutput);
}

void Runner::readMaster() {
    char buf[4096];
    for (;;) {
        // Bytes found waiting together with a new speed may have been sent before the change
        // or after it: a pseudo-terminal has nothing for the host to drain first.
        const unsigned orSentAt = checkLineSpeed();
        const ssize_t n = ::read(pty_.Master.get(), buf, sizeof buf);
        if (n > 0) {
            catchUp();
            const std::string_view bytes(buf, static_cast<std::size_t>(n));
            if (options_.Pace && orSentAt == 0)
                fromHost_.push(bytes, clock());
            else
                feed(bytes, orSentAt);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN, or EIO while no one else has the line open
    }
}

void Runner::command(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    catchUp();
    // A press right after the host switched speed must be answered at the new speed.
    checkLineSpeed();
    if (line == "press") {
        log("Program button pressed");
        emit(controller_.pressProgramButton());
    } else if (line == "reset") {
        log("power cycle");
        controller_.powerCycle();
    } else if (line == "quit") {
        stop_ = true;
    } else if (!line.empty()) {
        std::fprintf(stderr, "tq6-sim: unknown command '%.*s' (press, reset, quit)\n",
                     static_cast<int>(line.size()), line.data());
    }
}

void Runner::readStdin() {
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        stdinOpen_ = false;
        if (options_.ExitOnStdinEof) {
            log("standard input closed");
            stop_ = true;
        }
        return;
    }
    stdinLine_.append(buf, static_cast<std::size_t>(n));
    for (auto nl = stdinLine_.find('\n'); nl != std::string::npos; nl = stdinLine_.find('\n')) {
        const std::string line = stdinLine_.substr(0, nl);
        stdinLine_.erase(0, nl + 1);
        command(line);
    }
    if (stdinLine_.size() > 1024)
        stdinLine_.clear();
}

void Runner::readSignals() {
    signalfd_siginfo info{};
    while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (info.ssi_signo) {
        case SIGUSR1:
            command("press");
            break;
        case SIGUSR2:
            command("reset");
            break;
        default:
            log("stopping on signal", std::to_string(info.ssi_signo));
            stop_ = true;
            break;
        }
    }
}

void Runner::saveIfDue(bool force) {
    noteChanges();
    if (!saveAt_ || (!force && clock() < *saveAt_))
        return;
    saveAt_.reset();
    firstUnsaved_.reset();
    std::string error;
    if (!SaveStateFile(options_.StatePath, controller_, error))
        std::fprintf(stderr, "tq6-sim: %s\n", error.c_str());
    else
        log("state saved to", options_.StatePath);
}

int Runner::pollTimeoutMicros() const {
    const SimTime now = clock();
    SimTime wait = kSpeedWatch;
    auto consider = [&](std::optional<SimTime> at) {
        if (at)
            wait = std::min(wait, std::max(SimTime{0}, *at - now));
    };
    if (const auto in = controller_.nextEventIn())
        wait = std::min(wait, *in);
    consider(toHost_.nextArrival());
    consider(fromHost_.nextArrival());
    consider(saveAt_);
    return static_cast<int>(wait.count());
}

bool Runner::setUp() {
    std::string error;
    if (!options_.StatePath.empty() && !LoadStateFile(options_.StatePath, controller_, error)) {
        std::fprintf(stderr, "tq6-sim: %s\n", error.c_str());
        return false;
    }
    pty_ = pty::OpenPty();
    // Holding the slave side open keeps the master readable while the tool closes and reopens
    // the port, and lets us read the speed the tool sets.
    slave_ = pty::OpenTerminal(pty_.SlavePath, true);
    const unsigned initial = options_.Controller.StartInBootLoader ? Controller::kBootLoaderBaud
                                                                   : Controller::kFirmwareBaud;
    if (!pty::MakeRaw(slave_.get(), initial)) {
        std::perror("tq6-sim: terminal settings");
        return false;
    }
    toHost_.setBaud(initial);
    fromHost_.setBaud(initial);
    controller_.setLineSpeed(initial);

    if (!options_.LinkPath.empty()) {
        struct stat st {};
        if (::lstat(options_.LinkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "tq6-sim: %s exists and is not a symbolic link\n",
                             options_.LinkPath.c_str());
                return false;
            }
            ::unlink(options_.LinkPath.c_str());
        }
        if (::symlink(pty_.SlavePath.c_str(), options_.LinkPath.c_str()) != 0) {
            std::perror("tq6-sim: symlink");
            return false;
        }
        linkCreated_ = true;
    }

    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        sigaddset(&set, s);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        std::perror("tq6-sim: sigprocmask");
        return false;
    }
    signals_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals_.valid()) {
        std::perror("tq6-sim: signalfd");
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Paced bytes are released by timed waits, and the kernel's default slack of 50 us per wait
    // would show up in every command of a boot-loader dialogue.
    if (options_.Pace)
        ::prctl(PR_SET_TIMERSLACK, 1UL);
    if (options_.ExitOnStdinEof) {
        // Also go when the tool that started us dies without closing our input.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent_)
            stop_ = true;
    }

    std::printf("%s\n", pty_.SlavePath.c_str());
    std::fflush(stdout);
    log("device", pty_.SlavePath);
    return true;
}

void Runner::letHostReadTheRest() {
    // Closing the master side hangs the terminal up and throws away what the host has not read
    // yet. The bytes the controller sent before the line went were on the wire, so give the
    // host a moment to take them. The terminal hands written bytes on to its reader a little
    // later, so the count of unread bytes is only looked at after a first pause.
    const timespec pause{0, 10'000'000};
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    int waiting = 0;
    do {
        ::nanosleep(&pause, nullptr);
    } while (::ioctl(slave_.get(), FIONREAD, &waiting) == 0 && waiting > 0 && Clock::now() < until);
}

void Runner::tearDown() {
    saveIfDue(true);
    if (linkCreated_) {
        char target[512];
        const ssize_t n = ::readlink(options_.LinkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == pty_.SlavePath)
            ::unlink(options_.LinkPath.c_str());
    }
    slave_.reset();
    pty_.Master.reset();
}

int Runner::run() {
    try {
        if (!setUp()) {
            tearDown();
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tq6-sim: %s\n", e.what());
        return 1;
    }

    while (!stop_) {
        catchUp();
        checkLineSpeed();
        if (options_.Pace) {
            // A controller answers from the moment the command's last byte arrived, not from
            // whenever this process got round to looking: the wake-up delay is not the line's.
            SimTime arrived{};
            const std::string in = fromHost_.take(clock(), &arrived);
            answerFrom_ = arrived;
            feed(in);
            answerFrom_.reset();
        }
        if (controller_.vanished()) {
            log("closing the line");
            flushOutput();
            letHostReadTheRest();
            tearDown();
            std::fprintf(stderr, "tq6-sim: line closed (fault injection)\n");
            return 0;
        }
        flushOutput();
        saveIfDue(false);

        pollfd fds[3] = {};
        fds[0] = {pty_.Master.get(),
                  static_cast<short>(POLLIN | (pendingOut_.empty() ? 0 : POLLOUT)), 0};
        fds[1] = {signals_.get(), POLLIN, 0};
        fds[2] = {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0};
        const int micros = pollTimeoutMicros();
        const timespec timeout{micros / 1'000'000, (micros % 1'000'000) * 1000L};
        const int ready = ::ppoll(fds, 3, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::perror("tq6-sim: poll");
            tearDown();
            return 1;
        }
        if (fds[0].revents & POLLIN)
            readMaster();
        if (fds[1].revents & POLLIN)
            readSignals();
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            if (fds[2].revents & POLLNVAL) {
                stdinOpen_ = false;
                if (options_.ExitOnStdinEof)
                    stop_ = true;
            } else {
                readStdin();
            }
        }
    }
    tearDown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    if (!ParseCommandLine(argc - 1, argv + 1, options, error)) {
        std::fprintf(stderr, "tq6-sim: %s\nTry 'tq6-sim --help'.\n", error.c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(UsageText("tq6-sim").c_str(), stdout);
        return 0;
    }
    return Runner(std::move(options)).run();
}
