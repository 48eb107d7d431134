#pragma once

// The main window's side of the frame for tests and benchmarks: an UploaderPort with the
// in-memory boot loader behind it. Replies come back as queued events, the way a serial
// port's receive event would deliver them, and the frame gets them only while an upload runs.

#include "FakeBootLoader.h"
#include "Uploader.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace tq6::testing {

class FakeBootLoaderPort : public UploaderPort {
public:
    explicit FakeBootLoaderPort(TfrmUploader* frame) : frame_(frame) {}

    void SetUploadMode(bool on) override {
        modes.push_back(on);
        if (on && promptOnUploadMode)
            promptPending = true;
    }
    bool PortIsOpen() override { return open; }
    SendResult SendRaw(const QByteArray& bytes) override {
        const Bytes cmd(bytes.begin(), bytes.end());
        sent.push_back(cmd);
        if (onSend)
            onSend(cmd);
        if (!open)
            return SendResult::NotOpen;
        Deliver(boot.Handle(cmd));
        return SendResult::Written;
    }

    // Queues a chunk as a receive event.
    void Deliver(const Bytes& chunk) {
        if (chunk.empty())
            return;
        QPointer<TfrmUploader> frame = frame_;
        QMetaObject::invokeMethod(
            frame_,
            [this, frame, chunk] {
                if (!frame)
                    return;
                if (frame->UploadActive())
                    frame->ReceiveBytes(QByteArray(reinterpret_cast<const char*>(chunk.data()),
                                                   qsizetype(chunk.size())));
                else
                    lineParser.insert(lineParser.end(), chunk.begin(), chunk.end());
            },
            Qt::QueuedConnection);
    }

    // Called from the timer: the operator presses Program once the prompt is awaited.
    void Tick() {
        if (promptPending && frame_->UploadActive()) {
            promptPending = false;
            Deliver({'@'});
        }
    }

    FakeBootLoader boot;
    bool open = true;
    bool promptOnUploadMode = true;
    bool promptPending = false;
    std::function<void(const Bytes&)> onSend;
    std::vector<bool> modes;
    std::vector<Bytes> sent;
    Bytes lineParser;

private:
    TfrmUploader* frame_;
};

} // namespace tq6::testing
