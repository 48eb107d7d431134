#pragma once

// The line to the controller for tests and benchmarks, with the in-memory boot loader behind
// it, under a real link and the update over it. Replies come back as the line's readyRead
// from the event loop, the way a serial port delivers them, and the link hands them to the
// update while it has the line.

#include "DeviceLink.h"
#include "FakeBootLoader.h"
#include "FirmwareUpdate.h"
#include "LinkPort.h"
#include "NetworkAddress.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace tq6::testing {

class FakeBootLoaderLine : public LinkPort {
public:
    using LinkPort::LinkPort;

    bool open() override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    QString failureText() const override { return {}; }
    QByteArray readAll() override { return std::exchange(received_, {}); }
    // The link's own frames (polls): not for the boot loader.
    void write(const QByteArray& bytes) override { frames += bytes; }
    SendResult writeNow(const QByteArray& bytes) override {
        const Bytes cmd(bytes.begin(), bytes.end());
        sent.push_back(cmd);
        if (onSend)
            onSend(cmd);
        if (!open_)
            return SendResult::NotOpen;
        Deliver(boot.Handle(cmd));
        return SendResult::Written;
    }
    bool setUploadSpeed(bool on) override {
        modes.push_back(on);
        if (on && promptOnUploadMode)
            promptPending = true;
        return true;
    }
    // The link's clock: the operator presses Program once the prompt is awaited.
    void tick() override {
        if (promptPending && uploading && uploading()) {
            promptPending = false;
            Deliver({'@'});
        }
    }
    QString comeBackHint() const override { return {}; }
    // A line whose speed is not the tool's to set, as over a raw network port.
    bool canChangeSpeed() const override { return !speedFixed; }
    std::string fixedSpeedReason() const override {
        return speedFixed ? kRawLineFixedSpeed : std::string();
    }

    // Bytes from the controller, announced from the event loop.
    void Deliver(const Bytes& chunk) {
        if (chunk.empty())
            return;
        received_.append(reinterpret_cast<const char*>(chunk.data()), qsizetype(chunk.size()));
        QPointer<FakeBootLoaderLine> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    emit self->readyRead();
            },
            Qt::QueuedConnection);
    }

    // Whether the port counts as open; a test closes it to start without a port.
    void SetOpen(bool open) { open_ = open; }

    FakeBootLoader boot;
    bool promptOnUploadMode = true;
    bool speedFixed = false;
    bool promptPending = false;
    std::function<bool()> uploading;
    std::function<void(const Bytes&)> onSend;
    std::vector<bool> modes;
    std::vector<Bytes> sent;
    QByteArray frames;

private:
    bool open_ = false;
    QByteArray received_;
};

// A link over the fake line, opened, with its timer stopped (tests tick it), and the update
// over that link.
struct FakeBootLoaderLink {
    FakeBootLoaderLink() {
        link.setLineMaker([this](const QString&, QObject* parent) {
            line_ = new FakeBootLoaderLine(parent);
            return line_;
        });
        link.setTicking(false);
        link.open(QStringLiteral("boot-loader"));
        line_->uploading = [this] { return update.active(); };
    }
    FakeBootLoaderLine& line() { return *line_; }

    DeviceLink link{{[] { return QStringList(); }, {}}};
    FirmwareUpdate update{link};

private:
    FakeBootLoaderLine* line_ = nullptr;
};

} // namespace tq6::testing
