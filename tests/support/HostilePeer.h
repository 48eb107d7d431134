#pragma once

// A network peer the operator does not control, on loopback, on a thread of its own so that it
// keeps going while the test waits for a process: it accepts one connection after another and
// sends without end, and never reads a byte. Either endless telnet option requests (IAC WILL 5,
// each of which a telnet client answers) or a flood of valid controller replies.

#include "Frame.h"
#include "MessageCodes.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class HostilePeer {
public:
    enum class Kind {
        TelnetOptions, // IAC WILL 5, again and again
        Flood,         // the controller's replies for radio 1, as fast as the line takes them
    };

    explicit HostilePeer(Kind kind) : chunk_(Chunk(kind)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~HostilePeer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            ::close(listen_);
    }
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    unsigned short port() const { return port_; }
    // Bytes the tool took so far, and connections it made.
    long long sent() const { return sent_; }
    int connections() const { return connections_; }

private:
    static std::string Chunk(Kind kind) {
        std::string one;
        if (kind == Kind::TelnetOptions) {
            one = "\xFF\xFB\x05";
        } else {
            one = tq6::FormatReply(tq6::code(tq6::Msg::StatusReply), 0x19, {1}) +
                  tq6::FormatReply(tq6::code(tq6::Msg::RadioSetupWritten), 0x19, {});
        }
        std::string chunk;
        while (chunk.size() < 16384)
            chunk += one;
        return chunk;
    }

    // Waits up to 100 ms for `events` on `fd`; false when the peer is to stop.
    bool ready(int fd, short events) const {
        pollfd p{fd, events, 0};
        while (!stop_)
            if (::poll(&p, 1, 100) > 0)
                return true;
        return false;
    }

    void run() {
        while (ready(listen_, POLLIN)) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            ++connections_;
            std::size_t at = 0;
            while (ready(fd, POLLOUT)) {
                const ssize_t n = ::send(fd, chunk_.data() + at, chunk_.size() - at, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break; // the tool dropped the connection
                if (n > 0) {
                    sent_ += n;
                    at = (at + std::size_t(n)) % chunk_.size();
                }
            }
            ::close(fd);
        }
    }

    const std::string chunk_;
    int listen_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> sent_{0};
    std::atomic<int> connections_{0};
};
