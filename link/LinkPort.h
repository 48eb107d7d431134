#pragma once

#include "SendResult.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <string>

namespace tq6 {

// The line to the controller as the link uses it: a local serial port (SerialLinkPort) or a
// port reached through ser2net (NetworkLinkPort). Behind this the link behaves the same for
// both: it opens, reads, writes, changes the speed for an upload and learns that the line went
// away through the same calls and signals.
class LinkPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts using the line at 57600 baud 8N1. False when it cannot be used at all;
    // failureText() then says why. A network line connects afterwards: isOpen() turns true once
    // it is connected, or openFailed() says why it never was.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Ready to carry bytes.
    virtual bool isOpen() const = 0;
    // Opened and not yet ready (a network line still connecting).
    virtual bool isPending() const { return false; }
    // Why the last open() failed.
    virtual QString failureText() const = 0;

    virtual QByteArray readAll() = 0;
    // Queued: written when the line can take it.
    virtual void write(const QByteArray& bytes) = 0;
    // Written at once, as far as the line lets (a boot-loader command).
    virtual SendResult writeNow(const QByteArray& bytes) = 0;

    // Whether the tool can set the line's speed (a raw TCP port's speed is ser2net's own).
    virtual bool canChangeSpeed() const { return true; }
    // The operator's words for why the speed cannot change, when it cannot.
    virtual std::string fixedSpeedReason() const { return {}; }
    // The boot loader's 19200 baud (true) or 57600 (false). Bytes handed over before leave at
    // the old speed; returns once the new speed holds. False when the line could not confirm
    // it; failureText() then says why.
    virtual bool setUploadSpeed(bool on) = 0;

    // The link's 50 ms clock, for the line's own waits.
    virtual void tick() {}
    // How the operator gets the line back once it was lost.
    virtual QString comeBackHint() const = 0;

signals:
    void readyRead();
    // The line went away while open (an unplugged adapter, a closed connection).
    void lost(const QString& reason);
    // A network line that never became ready; the text names the address and the reason.
    void openFailed(const QString& text);
    // A network line became ready.
    void ready();
};

} // namespace tq6
