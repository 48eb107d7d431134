#include "NetworkLinkPort.h"

#include "Frame.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tq6 {

namespace {
constexpr std::uint32_t kLinkBaud = 57600;
constexpr std::uint32_t kUploadBaud = 19200;

QByteArray Wire(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}
} // namespace

NetworkLinkPort::NetworkLinkPort(const NetworkAddress& address, QObject* parent)
    : LinkPort(parent), address_(address), socket_(new QTcpSocket(this)) {
    socket_->setObjectName("NetworkSocket");
    socket_->setReadBufferSize(kReadSlice);
    connect(socket_, &QTcpSocket::connected, this, &NetworkLinkPort::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &NetworkLinkPort::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &NetworkLinkPort::onError);
    connect(socket_, &QTcpSocket::disconnected, this, &NetworkLinkPort::onDisconnected);
}

QString NetworkLinkPort::name() const {
    return QString::fromStdString(FormatNetworkAddress(address_));
}

bool NetworkLinkPort::open() {
    close();
    failure_.clear();
    client_ = {};
    lostSent_ = false;
    connecting_ = true;
    connectTicks_ = 0;
    socket_->connectToHost(QString::fromStdString(address_.host), address_.port);
    return true;
}

void NetworkLinkPort::close() {
    up_ = false;
    connecting_ = false;
    changingSpeed_ = false;
    received_.clear();
    textLine_.clear();
    lastTextLine_.clear();
    socket_->abort();
}

void NetworkLinkPort::onConnected() {
    connecting_ = false;
    up_ = true;
    // Every command waits for its answer: Nagle's delay would add to each round trip.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (telnet())
        put(Wire(client_.start(kLinkBaud)));
    emit ready();
}

void NetworkLinkPort::fail(const QString& reason) {
    if (connecting_) {
        connecting_ = false;
        failure_ = "Cannot connect to " + name() + ": " + reason +
                   ". Is ser2net running there, and is the address right?";
        socket_->abort();
        emit openFailed(failure_);
    } else if (up_ && !lostSent_) {
        // The line counts as open until the link closes it, as a vanished serial device does.
        lostSent_ = true;
        emit lost(reason);
    }
}

void NetworkLinkPort::onError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError && !connecting_)
        return; // disconnected() follows
    fail(socket_->errorString());
}

bool NetworkLinkPort::put(const QByteArray& bytes) {
    if (lostSent_)
        return false;
    socket_->write(bytes);
    // Into the system's buffer now: what stays behind is what the server has not taken.
    socket_->flush();
    if (socket_->bytesToWrite() <= kMaxUnsentBytes)
        return true;
    failure_ = QStringLiteral("the server does not read what the tool sends (more than %1 bytes "
                              "wait unsent)")
                   .arg(kMaxUnsentBytes);
    fail(failure_);
    return false;
}

void NetworkLinkPort::noteText(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (!textLine_.isEmpty())
                lastTextLine_ = std::exchange(textLine_, {});
        } else if (c >= 0x20 && c < 0x7F && textLine_.size() < kMaxClosingText) {
            textLine_ += c;
        }
    }
}

void NetworkLinkPort::onDisconnected() {
    // ser2net says why it refuses a connection ("Port already in use") before it closes it; a
    // reply from the controller is no such reason.
    const QByteArray said = textLine_.isEmpty() ? lastTextLine_ : textLine_;
    if (!said.isEmpty() &&
        !IsWholeReply(std::string_view(said.constData(), std::size_t(said.size()))))
        fail("the server closed the connection, saying \"" + QString::fromLatin1(said) + '"');
    else
        fail(QStringLiteral("the server closed the connection"));
}

void NetworkLinkPort::tick() {
    ++ticks_;
    if (connecting_ && ++connectTicks_ >= kConnectTicks)
        fail(QStringLiteral("no answer within %1 s").arg(kConnectTicks / 20));
}

void NetworkLinkPort::onReadyRead() {
    const QByteArray in = socket_->readAll();
    ackAtOnce();
    if (!telnet()) {
        noteText(in);
        received_ += in;
    } else {
        const auto input = client_.feed(std::string_view(in.constData(), std::size_t(in.size())));
        if (!input.reply.empty())
            put(Wire(input.reply));
        if (input.baudConfirmed)
            confirmedBaud_ = input.baudConfirmed;
        const QByteArray data = Wire(input.data);
        noteText(data);
        received_ += data;
    }
    if (!received_.isEmpty())
        emit readyRead();
}

void NetworkLinkPort::ackAtOnce() {
#ifdef TCP_QUICKACK
    // A server that sends with Nagle's algorithm holds the second byte of a two-byte answer
    // until the first is acknowledged, and Linux delays that acknowledgement by up to 40 ms.
    // The kernel falls back to delaying after a while, so this is renewed after every read.
    const int on = 1;
    const auto fd = socket_->socketDescriptor();
    if (fd != -1)
        ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

QByteArray NetworkLinkPort::readAll() {
    return std::exchange(received_, {});
}

void NetworkLinkPort::write(const QByteArray& bytes) {
    if (!isOpen() || changingSpeed_)
        return;
    put(telnet() ? Wire(client_.data({bytes.constData(), std::size_t(bytes.size())})) : bytes);
}

SendResult NetworkLinkPort::writeNow(const QByteArray& bytes) {
    if (!isOpen())
        return SendResult::NotOpen;
    const QByteArray wire =
        telnet() ? Wire(client_.data({bytes.constData(), std::size_t(bytes.size())})) : bytes;
    // Out now rather than on the next pass of the event loop: every command waits for its ack.
    if (!put(wire))
        return SendResult::Error;
    return SendResult::Written;
}

bool NetworkLinkPort::setUploadSpeed(bool on) {
    if (!telnet() || !isOpen())
        return true;
    const std::uint32_t baud = on ? kUploadBaud : kLinkBaud;
    // Bytes handed over before go first, so they leave at the old speed; the server applies the
    // speed change in the stream's order.
    socket_->flush();
    if (!put(Wire(client_.setBaudRate(baud))))
        return false;
    confirmedBaud_.reset();
    changingSpeed_ = true;
    const int until = ticks_ + kSpeedConfirmTicks;
    while (isOpen() && !lostSent_ && confirmedBaud_ != baud && ticks_ < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    changingSpeed_ = false;
    if (confirmedBaud_ == baud)
        return true;
    if (!isOpen() || lostSent_)
        failure_ = "the connection closed while changing the speed to " + QString::number(baud);
    else
        failure_ = QStringLiteral("%1 did not confirm the change to %2 baud within %3 s")
                       .arg(name())
                       .arg(baud)
                       .arg(kSpeedConfirmTicks / 20);
    return false;
}

} // namespace tq6
