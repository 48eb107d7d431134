#pragma once

#include "LinkPort.h"

#include <QSerialPort>
#include <optional>

namespace tq6 {

// A local serial device (an adapter, a pseudo-terminal) through QSerialPort.
class SerialLinkPort : public LinkPort {
    Q_OBJECT
public:
    explicit SerialLinkPort(const QString& device, QObject* parent = nullptr);

    // Another device for the next open().
    void setDevice(const QString& device) {
        device_ = device;
        port_->setPortName(device);
    }
    bool open() override;
    void close() override;
    bool isOpen() const override { return port_->isOpen(); }
    QString failureText() const override { return failure_; }
    QByteArray readAll() override { return port_->readAll(); }
    void write(const QByteArray& bytes) override { port_->write(bytes); }
    SendResult writeNow(const QByteArray& bytes) override;
    bool setUploadSpeed(bool on) override;
    QString comeBackHint() const override {
        return QStringLiteral("Choose it again once the adapter is back.");
    }

private:
    void onError(QSerialPort::SerialPortError error);
    void setLineSpeed(qint32 baud);

    QSerialPort* port_;
    QString device_; // as given: the port's own name drops the folder
    QString failure_;
    std::optional<bool> lowLatencyBefore_;
};

} // namespace tq6
