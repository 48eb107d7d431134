#pragma once

#include "UploadEngine.h"

#include <QElapsedTimer>
#include <cstdio>
#include <string>

namespace tq6 {

class DeviceLink;

// A firmware upload on a terminal: the same dialogue, waits, checks and texts as the window's
// Firmware page, over the link's port. On a terminal the progress is one line that updates
// itself (bytes and time left); otherwise each phase and the outcome are plain lines.
class ConsoleUpload : private UploadHost {
public:
    ConsoleUpload(DeviceLink& link, std::FILE* out, std::FILE* err, bool terminal);
    ~ConsoleUpload() override;
    ConsoleUpload(const ConsoleUpload&) = delete;
    ConsoleUpload& operator=(const ConsoleUpload&) = delete;

    enum class Outcome {
        Complete,
        NoLink,
        // The line cannot carry an update (a raw tcp:// port); nothing was sent.
        LineCannotUpdate,
        Refused,
        FileRefused,
        VerifyFailed,
        Cancelled
    };
    // Runs a whole upload of the HEX file at `path`.
    Outcome Run(const std::string& path);
    // Asks the upload to stop at the next command boundary (a signal); asked before or while
    // the upload starts, it stops it as soon as the engine takes a cancel.
    void Cancel();
    bool CancelRequested() const { return cancel_; }
    const std::string& LastMessage() const { return message_; }
    // How far the upload came: "the flash was erased; 5 of 16 pages written, none verified".
    std::string Progress() const { return engine_.Progress(); }

private:
    bool portIsOpen() override;
    bool lineCanChangeSpeed() override;
    SendResult sendRaw(const Bytes& bytes) override;
    void setUploadMode(bool on) override;
    void waitForEvents() override;
    void processPendingEvents() override;
    void showUploadError(const std::string& text) override;
    void setMessageText(const std::string& text) override;
    void setMessageColour(Rgb colour) override { colour_ = colour; }
    void setMessageVisible(bool) override {}
    void setProgressCaption(const std::string& caption) override;
    void setProgressMaximum(int maximum) override { maximum_ = maximum; }
    void setProgressValue(int value) override;
    void setProgressColour(Rgb) override {}
    void setProgressVisible(bool) override {}
    void setFirmwareGroupEnabled(bool) override {}
    void setCancelVisible(bool) override {}
    void progressComplete(int total) override;
    void log(const std::string& line) override;

    void endProgressLine();
    // Shows the phase at `value` of its units (pages, bytes or ticks).
    void showProgress(int value);

    DeviceLink& link_;
    std::FILE* out_;
    std::FILE* err_;
    bool terminal_;
    UploadEngine engine_{*this};
    std::string message_;
    std::string caption_;
    std::string shownError_;
    Rgb colour_ = colours::kProgress;
    int maximum_ = 0;
    int lastValue_ = -1; // the phase's furthest value: a later, smaller one resets the bar
    int lastShown_ = -1; // seconds left, or percent
    int lastQuarter_ = 0;
    bool cancel_ = false;
    bool lineOpen_ = false;
    QElapsedTimer phaseClock_;
};

} // namespace tq6
