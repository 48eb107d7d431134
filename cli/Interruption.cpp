/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt signal through a pipe. The handler writes each signal
 * number as one byte. readPipe(), run by the socket notifier on the event loop, drains the pipe
 * and emits interrupted() once per byte with a running count. The pipe's ends live in g_pipe,
 * which the handler and the object share.
 */
#include "Interruption.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tq6 {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int signal) {
    const int saved = errno;
    // Each of the three signal numbers fits in one byte; readPipe() reads it back as an unsigned
    // char.
    const char byte = static_cast<char>(signal);
    // A full pipe holds plenty of signals already; one lost is no loss.
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

Interruption::Interruption(QObject* parent) : QObject(parent) {
    // A second object made while the first lives finds g_pipe open and installs nothing, and a
    // failed pipe2 does the same. Both leave notifier_ null, so installed() is false and the
    // destructor does nothing. The non-blocking ends keep the handler from stalling on a full pipe
    // and let readPipe() stop once the pipe is empty.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &Interruption::readPipe);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the event loop's own poll copes either way.
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

Interruption::~Interruption() {
    if (!notifier_)
        return;
    // The default actions go back before the pipe is closed, so no handler is left set while its
    // pipe is gone.
    for (const int s : kSignals)
        std::signal(s, SIG_DFL);
    notifier_.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

QString Interruption::Name(int signal) {
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

void Interruption::readPipe() {
    char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // Only the first signal is kept in signal_, but every byte raises the count: two
            // Ctrl+C give counts 1 and 2.
            if (signal_ == 0)
                signal_ = static_cast<unsigned char>(bytes[i]);
            emit interrupted(static_cast<unsigned char>(bytes[i]), ++count_);
        }
    }
}

} // namespace tq6
