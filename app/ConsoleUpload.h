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
    // Asks a running upload to stop at the next command boundary (Ctrl+C).
    void Cancel() { engine_.RequestCancel(); }
    const std::string& LastMessage() const { return message_; }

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
    void log(const std::string& line) override;

    void endProgressLine();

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
    int lastShown_ = -1;
    int lastQuarter_ = 0;
    bool lineOpen_ = false;
    QElapsedTimer phaseClock_;
};

} // namespace tq6
