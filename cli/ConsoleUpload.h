#pragma once

#include "FirmwareUpdate.h"

#include <QElapsedTimer>
#include <cstdio>
#include <string>

namespace tq6 {

class DeviceLink;

// A firmware upload on a terminal: the same update, dialogue, waits, checks and texts as the
// window's Firmware page, over the link's port. On a terminal the progress is one line that
// updates itself (bytes and time left); otherwise each phase and the outcome are plain lines.
// Failures and their details go to `err`, everything else to `out`.
class ConsoleUpload {
public:
    // Shows `update` (the station's) while this object lives.
    ConsoleUpload(FirmwareUpdate& update, std::FILE* out, std::FILE* err, bool terminal);
    ConsoleUpload(const ConsoleUpload&) = delete;
    ConsoleUpload& operator=(const ConsoleUpload&) = delete;

    enum class Outcome {
        Complete,
        // No port, no prompt, or the line failed during the upload.
        NoLink,
        // The line cannot carry an update (a raw tcp:// port); nothing was sent.
        LineCannotUpdate,
        // The boot loader did not acknowledge or answer a command.
        Refused,
        FileRefused,
        VerifyFailed,
        Cancelled,
        // Resumed, but no boot loader answered; nothing was sent after "P".
        NoBootLoader
    };
    // What the command line reports for an upload that ended so.
    static Outcome OutcomeOf(const UploadResult& result);

    // Runs a whole upload of the HEX file at `path` (resumed, or a verification only, as
    // `request` says).
    Outcome Run(const std::string& path, UploadRequest request = {});
    // Asks the upload to stop at the next command boundary (a signal); asked before or while
    // the upload starts, it stops it as soon as the dialogue takes a cancel.
    void Cancel();
    bool CancelRequested() const { return cancel_; }
    // How the upload ended; nothing when it was cancelled before it started.
    const std::optional<UploadResult>& Result() const { return update_.lastResult(); }
    // How far the upload came: "the flash was erased; 5 of 16 pages written, none verified".
    std::string Progress() const { return update_.progressText().toStdString(); }

private:
    void showMessage(const QString& text);
    void enterPhase(UploadPhase phase, int maximum);
    void progressValue(int value);
    void progressComplete(int total);
    void log(const QString& line, LogLevel level);
    void showError(const QString& text);

    void endProgressLine();
    // Shows the phase at `value` of its units (pages, bytes or ticks).
    void showProgress(int value);

    std::FILE* out_;
    std::FILE* err_;
    bool terminal_;
    FirmwareUpdate& update_;
    // The connections to the update end with this object.
    QObject context_;
    std::optional<UploadPhase> phase_;
    int maximum_ = 0;
    int lastValue_ = -1; // the phase's furthest value: a later, smaller one resets the bar
    int lastShown_ = -1; // seconds left, or percent
    int lastQuarter_ = 0;
    bool cancel_ = false;
    bool lineOpen_ = false;
    QElapsedTimer phaseClock_;
};

} // namespace tq6
