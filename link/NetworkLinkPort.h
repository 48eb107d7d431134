#pragma once

#include "LinkPort.h"
#include "NetworkAddress.h"
#include "Telnet.h"

#include <QAbstractSocket>
#include <optional>

class QTcpSocket;

namespace tq6 {

// A serial port reached through ser2net over TCP: raw (tcp://, the line settings are
// ser2net's) or telnet with RFC 2217 (rfc2217://, the tool sets 57600 8N1 and changes the speed
// for an upload). It connects without blocking; the link's ticks bound the waits.
class NetworkLinkPort : public LinkPort {
    Q_OBJECT
public:
    // Ticks (of 50 ms) to wait for a connection, and for the server to confirm a speed.
    static constexpr int kConnectTicks = 60;
    // ser2net confirms at once; a busy remote computer is given a few seconds.
    static constexpr int kSpeedConfirmTicks = 100;
    // Bytes the tool may hold for a server that does not take them (beyond what the system
    // buffers): a few frames and telnet answers. A server that reads nothing is dropped rather
    // than left to fill memory with answers to its own requests.
    static constexpr qint64 kMaxUnsentBytes = 4096;
    // Bytes taken from the system per pass of the event loop: a server that floods the line is
    // read a slice at a time, so that the tick, a signal and the window run between slices
    // (and the rest waits in the system's buffer, which then holds the server back).
    static constexpr qint64 kReadSlice = 4096;
    // The last text line the server sent is quoted when it closes the connection (ser2net's
    // "Port already in use"); this much of it.
    static constexpr qsizetype kMaxClosingText = 120;

    NetworkLinkPort(const NetworkAddress& address, QObject* parent = nullptr);

    bool open() override;
    void close() override;
    bool isOpen() const override { return up_; }
    bool isPending() const override { return connecting_; }
    QString failureText() const override { return failure_; }
    QByteArray readAll() override;
    void write(const QByteArray& bytes) override;
    SendResult writeNow(const QByteArray& bytes) override;
    bool canChangeSpeed() const override { return telnet(); }
    std::string fixedSpeedReason() const override {
        return telnet() ? std::string() : kRawLineFixedSpeed;
    }
    bool setUploadSpeed(bool on) override;
    void tick() override;
    QString comeBackHint() const override {
        return QStringLiteral("Choose it again once ser2net answers there again.");
    }

private:
    void ackAtOnce();
    bool telnet() const { return address_.kind == NetworkAddress::Kind::Rfc2217; }
    QString name() const;
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void fail(const QString& reason);
    // Hands bytes to the socket; false, with the line failed, once the server takes too few.
    bool put(const QByteArray& bytes);
    void noteText(const QByteArray& bytes);

    NetworkAddress address_;
    QTcpSocket* socket_;
    telnet::Rfc2217Client client_;
    QByteArray received_;
    // The text line being received and the last one completed, printable characters only.
    QByteArray textLine_;
    QByteArray lastTextLine_;
    QString failure_;
    bool connecting_ = false;
    bool up_ = false;
    bool lostSent_ = false;
    int connectTicks_ = 0;
    // While a speed change waits for its confirmation, the link's own frames are held back:
    // they would reach the controller at a speed nobody has agreed on.
    bool changingSpeed_ = false;
    std::optional<std::uint32_t> confirmedBaud_;
    int ticks_ = 0;
};

} // namespace tq6
