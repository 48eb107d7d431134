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
    bool setUploadSpeed(bool on) override;
    void tick() override;
    QString comeBackHint() const override {
        return QStringLiteral("Choose it again once ser2net answers there again.");
    }

private:
    bool telnet() const { return address_.kind == NetworkAddress::Kind::Rfc2217; }
    QString name() const;
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void fail(const QString& reason);

    NetworkAddress address_;
    QTcpSocket* socket_;
    telnet::Rfc2217Client client_;
    QByteArray received_;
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
