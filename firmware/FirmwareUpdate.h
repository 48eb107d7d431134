#pragma once

#include "UploadEngine.h"
#include "UploadResult.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace tq6 {

class DeviceLink;

// A firmware update over the link: the boot-loader dialogue (UploadEngine) with the link's
// line under it and Qt signals for whoever shows it, the window's Firmware page or a
// terminal. It takes the link's line over for the upload itself (the clock, the received
// bytes, a lost port), so nobody else sits between the link and the dialogue.
//
// start() and run() return once the upload has ended; they process events meanwhile, so the
// signals arrive (directly) while they run, and so do requestCancel() and holdClock() calls
// made from them or from other events.
class FirmwareUpdate : public QObject, private UploadHost {
    Q_OBJECT
public:
    explicit FirmwareUpdate(DeviceLink& link, QObject* parent = nullptr);
    ~FirmwareUpdate() override;

    // --- the file ---
    // The operator chose a file; it is read again at every start.
    void chooseFile(const QString& path);
    // Forgets the chosen file.
    void forgetFile();
    bool fileChosen() const { return engine_.HexFileChosen(); }
    QString fileName() const { return QString::fromStdString(engine_.HexFileName()); }
    // Reads the file into the image, processing events between lines.
    HexLoadResult loadFile(const QString& path);
    // The pages the image last loaded takes on the flash.
    int pagesToWrite() const { return engine_.PagesToWrite(); }

    // --- the upload ---
    // Uploads the chosen file (or resumes an upload, or verifies only, as `request` says);
    // returns how it ended.
    UploadResult start(UploadRequest request = {});
    // Chooses `path`, then start().
    UploadResult run(const QString& path, UploadRequest request = {});
    bool active() const { return engine_.UploadActive(); }
    // Stops the upload at the next boot-loader command. Asked for while the file is read, it
    // is passed on as soon as the dialogue takes a cancel; it lapses when the upload ends.
    void requestCancel();
    // The dialogue's waits stand still while the operator answers a question; bytes that
    // arrive meanwhile are still taken.
    void holdClock(bool held) { engine_.HoldClock(held); }
    // How far the last upload came: "the flash was erased; 5 of 16 pages written, none
    // verified".
    QString progressText() const { return QString::fromStdString(engine_.Progress()); }
    const std::optional<UploadResult>& lastResult() const { return engine_.LastResult(); }

signals:
    // true: the upload has the line (boot-loader speed) and whoever shows it locks what must
    // not change meanwhile; false: all back as before.
    void uploadModeChanged(bool on);
    // The operator's message and what it says of the upload.
    void messageChanged(const QString& text, tq6::MessageKind kind);
    // The message now says `kind`; its text stays.
    void messageKindChanged(tq6::MessageKind kind);
    // "Writing page 3 of 17": a count that moves with the progress, in the message's place.
    void pageCountChanged(const QString& text);
    // The message no longer applies: a new upload was asked for.
    void messageCleared();
    // A phase begins, its progress running from 0 to `maximum`.
    void phaseEntered(tq6::UploadPhase phase, int maximum);
    // Once per unit of the phase (per byte while verifying): nothing may paint at once.
    void progressChanged(tq6::UploadPhase phase, int value, int maximum);
    // The phase reached its true end: `total` pages written or read back, or bytes verified.
    void phaseCompleted(tq6::UploadPhase phase, int total);
    // Whether a cancel is taken now: from the prompt wait until the read-back is complete.
    void cancelOffered(bool offered);
    // A line for the message log.
    void logged(const QString& line, tq6::LogLevel level);
    // The upload cannot start (no port, no file, a line that cannot change its speed). The
    // upload waits until every receiver has returned, so a window answers it with a modal box.
    void uploadError(const QString& text);
    // Every ending of an upload that got as far as taking the line, after the line is back.
    void ended(const tq6::UploadResult& result);

private:
    // UploadHost: the line
    bool portIsOpen() override;
    bool lineCanChangeSpeed() override;
    std::string fixedSpeedReason() override;
    SendResult sendRaw(const Bytes& bytes) override;
    void setUploadMode(bool on) override;
    void waitForEvents() override;
    void processPendingEvents() override;
    void showUploadError(const std::string& text) override;
    // UploadHost: what happens
    void clearMessage() override;
    void showMessage(const std::string& text, MessageKind kind) override;
    void setMessageKind(MessageKind kind) override;
    void showPageCount(const std::string& text) override;
    void enterPhase(UploadPhase phase, int maximum) override;
    void phaseProgress(UploadPhase phase, int value, int maximum) override;
    void progressComplete(int total) override;
    void offerCancel(bool offered) override;
    void uploadEnded() override;
    void logLine(const std::string& line, LogLevel level) override;

    void passOnCancel();

    QPointer<DeviceLink> link_;
    UploadEngine engine_{*this};
    UploadPhase phase_ = UploadPhase::WaitingForPrompt;
    bool cancelRequested_ = false;
};

} // namespace tq6
