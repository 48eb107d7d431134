/*
 * Plays the far end of a pseudo-terminal: the constructor opens the pair, keeps the slave open in
 * raw mode and watches the master with a socket notifier. Each notification runs readable(), which
 * cuts the incoming bytes into carriage-return-ended lines and decodes each line as a request. It
 * records each decoded request with its time and writes back whatever reaction is registered for
 * its code.
 */
#include "ScriptedPeer.h"

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <unistd.h>

ScriptedPeer::ScriptedPeer() {
    clock_.start();
    try {
        pty_ = tq6::pty::OpenPty();
        slaveKeep_ = tq6::pty::OpenTerminal(pty_.SlavePath, true);
    } catch (const std::exception&) {
        pty_.Master.reset();
        return;
    }
    tq6::pty::MakeRaw(slaveKeep_.get(), 57600);
    slavePath_ = QString::fromStdString(pty_.SlavePath);
    notifier_ = new QSocketNotifier(pty_.Master.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ScriptedPeer::readable);
}

ScriptedPeer::~ScriptedPeer() {
    delete notifier_;
}

// The notifier goes before the descriptors it watches are closed.
void ScriptedPeer::hangUp() {
    delete notifier_;
    notifier_ = nullptr;
    slaveKeep_.reset();
    pty_.Master.reset();
}

void ScriptedPeer::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty_.Master.get(), bytes.data() + done, bytes.size() - done);
        // EAGAIN and EINTR are retried at once; any other error abandons the rest silently.
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

std::size_t ScriptedPeer::sendSome(const std::string& bytes) {
    const ssize_t n = ::write(pty_.Master.get(), bytes.data(), bytes.size());
    // A failed write counts as zero bytes taken.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void ScriptedPeer::reply(std::uint8_t code, std::uint8_t address, const tq6::Bytes& payload) {
    send(tq6::FormatReply(code, address, payload));
}

std::vector<std::uint8_t> ScriptedPeer::codes() const {
    std::vector<std::uint8_t> out;
    for (const auto& r : received)
        out.push_back(r.frame.Code);
    return out;
}

void ScriptedPeer::readable() {
    char buf[512];
    // Drains the master until read returns nothing, so one notification handles every byte
    // waiting.
    for (;;) {
        const ssize_t n = ::read(pty_.Master.get(), buf, sizeof buf);
        if (n <= 0)
            break;
        rawReceived.append(buf, static_cast<std::size_t>(n));
        for (ssize_t i = 0; i < n; ++i) {
            // A line without its closing '\r' is carried over to the next call; a line that does
            // not decode is dropped.
            if (buf[i] != '\r') {
                line_.push_back(buf[i]);
                continue;
            }
            const auto frame = tq6::DecodeRequest(line_);
            line_.clear();
            if (!frame)
                continue;
            // atMs counts from the constructor's clock start.
            received.push_back({*frame, clock_.elapsed()});
            if (auto it = reactions_.find(frame->Code); it != reactions_.end())
                send(it->second(*frame));
        }
    }
}

bool ScriptedPeer::waitForFrames(std::size_t count, int timeoutMs) {
    // qWaitFor processes events, so readable() keeps receiving while this waits.
    return QTest::qWaitFor([&] { return received.size() >= count; }, timeoutMs);
}
