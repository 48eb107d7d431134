#include "ConsoleUpload.h"

#include "DeviceLink.h"
#include "TerminalText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>

namespace tq6 {

namespace {

// The phase as the terminal names it: on its own line, and before the bytes of the progress
// line.
const char* PhaseName(UploadPhase phase) {
    switch (phase) {
    case UploadPhase::WaitingForPrompt:
        return "Waiting for button press";
    case UploadPhase::Writing:
        return "Writing data";
    case UploadPhase::ReadingBack:
        return "Reading back data";
    case UploadPhase::Verifying:
        return "Verifying data";
    }
    return "";
}

std::string Duration(qint64 seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buf;
}

} // namespace

ConsoleUpload::ConsoleUpload(FirmwareUpdate& update, std::FILE* out, std::FILE* err, bool terminal)
    : out_(out), err_(err), terminal_(terminal), update_(update) {
    QObject::connect(&update_, &FirmwareUpdate::messageChanged, &context_,
                     [this](const QString& text, MessageKind) { showMessage(text); });
    QObject::connect(&update_, &FirmwareUpdate::phaseEntered, &context_,
                     [this](UploadPhase phase, int maximum) { enterPhase(phase, maximum); });
    QObject::connect(&update_, &FirmwareUpdate::progressChanged, &context_,
                     [this](UploadPhase, int value, int) { progressValue(value); });
    QObject::connect(&update_, &FirmwareUpdate::phaseCompleted, &context_,
                     [this](UploadPhase, int total) { progressComplete(total); });
    QObject::connect(&update_, &FirmwareUpdate::logged, &context_,
                     [this](const QString& line, LogLevel level) { log(line, level); });
    QObject::connect(&update_, &FirmwareUpdate::uploadError, &context_,
                     [this](const QString& text) { showError(text); });
}

ConsoleUpload::Outcome ConsoleUpload::OutcomeOf(const UploadResult& result) {
    switch (result.ending) {
    case UploadEnding::Complete:
        return Outcome::Complete;
    case UploadEnding::NoPort:
    case UploadEnding::NoPrompt:
    case UploadEnding::PortLost:
    case UploadEnding::SendFailed:
    // Verified, but the line did not take the exit command.
    case UploadEnding::ExitNotSent:
        return Outcome::NoLink;
    case UploadEnding::LineCannotChangeSpeed:
        return Outcome::LineCannotUpdate;
    case UploadEnding::NoFile:
    case UploadEnding::FileRefused:
        return Outcome::FileRefused;
    case UploadEnding::NoAnswer:
    case UploadEnding::ReadFailed:
        return Outcome::Refused;
    case UploadEnding::VerifyFailed:
        return Outcome::VerifyFailed;
    case UploadEnding::Cancelled:
        return Outcome::Cancelled;
    case UploadEnding::NoBootLoader:
        return Outcome::NoBootLoader;
    }
    return Outcome::Refused;
}

ConsoleUpload::Outcome ConsoleUpload::Run(const std::string& path, UploadRequest request) {
    if (cancel_)
        return Outcome::Cancelled;
    const UploadResult result = update_.run(QString::fromStdString(path), request);
    endProgressLine();
    return OutcomeOf(result);
}

void ConsoleUpload::Cancel() {
    cancel_ = true;
    update_.requestCancel();
}

void ConsoleUpload::showError(const QString& text) {
    endProgressLine();
    std::fprintf(err_, "tq6config: %s\n", TerminalSafe(text.toStdString()).c_str());
}

void ConsoleUpload::endProgressLine() {
    if (lineOpen_) {
        std::fputc('\n', out_);
        lineOpen_ = false;
    }
    std::fflush(out_);
}

void ConsoleUpload::showMessage(const QString& text) {
    // Page counts come apart from the messages and are not shown: the progress line has them.
    endProgressLine();
    std::fprintf(out_, "%s\n", TerminalSafe(text.toStdString()).c_str());
    std::fflush(out_);
}

void ConsoleUpload::enterPhase(UploadPhase phase, int maximum) {
    maximum_ = maximum;
    if (phase == phase_)
        return;
    endProgressLine();
    phase_ = phase;
    lastValue_ = -1;
    lastShown_ = -1;
    lastQuarter_ = 0;
    phaseClock_.start();
    if (!terminal_ && phase != UploadPhase::WaitingForPrompt) {
        std::fprintf(out_, "%s\n", PhaseName(phase));
        std::fflush(out_);
    }
}

void ConsoleUpload::progressValue(int value) {
    // Within a phase the values only go forward; the engine sets the bar back to 0 before the
    // next phase's caption and at the end, which is no progress to show.
    if (value <= lastValue_)
        return;
    lastValue_ = value;
    showProgress(value);
}

void ConsoleUpload::progressComplete(int total) {
    lastValue_ = std::max(lastValue_, total);
    showProgress(total);
}

void ConsoleUpload::showProgress(int value) {
    if (!phase_)
        return;
    const bool waiting = *phase_ == UploadPhase::WaitingForPrompt;
    // Pages while writing and reading back, bytes while verifying, ticks while waiting. The
    // pages are those written and read, not the bar's maximum (one more when the image ends
    // on a page boundary), so that the bytes shown are the bytes on the line.
    const bool pages = *phase_ == UploadPhase::Writing || *phase_ == UploadPhase::ReadingBack;
    const int total = pages ? update_.pagesToWrite() : maximum_;
    if (total <= 0 || value < 0)
        return;
    value = std::min(value, total);
    const int percent = int(qint64(value) * 100 / total);
    // The whole seconds left, rounded up: 10 at the start, then 9 after one second, ... and
    // 0 when the wait is over.
    const int secondsLeft = (total - value + 19) / 20;
    const int step = waiting ? secondsLeft : percent;
    if (step == lastShown_)
        return;
    lastShown_ = step;
    if (!terminal_) {
        // Plain lines: at each quarter passed, so a log stays short.
        while (!waiting && percent / 25 > lastQuarter_) {
            ++lastQuarter_;
            std::fprintf(out_, "  %d %%\n", lastQuarter_ * 25);
        }
        std::fflush(out_);
        return;
    }
    std::string line;
    if (waiting) {
        line = "Waiting for the boot loader: " + std::to_string(secondsLeft) +
               " s left to press Program";
    } else {
        const qint64 done = pages ? qint64(value) * kPageSize : value;
        const qint64 all = pages ? qint64(total) * kPageSize : total;
        line = std::string(PhaseName(*phase_)) + ": " + std::to_string(done) + " of " +
               std::to_string(all) + " bytes (" + std::to_string(percent) + " %)";
        const qint64 ms = phaseClock_.elapsed();
        if (value > 0 && value < total && ms > 500)
            line += ", " + Duration(ms * (total - value) / value / 1000) + " left";
    }
    line.resize(std::max<std::size_t>(line.size(), 78), ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    lineOpen_ = true;
}

void ConsoleUpload::log(const QString& line, LogLevel level) {
    // The details of a failure go with the errors; the start and the end with the progress.
    std::FILE* to = level == LogLevel::Failure ? err_ : out_;
    endProgressLine();
    // Messages name the file, whose name may hold anything.
    std::fprintf(to, "%s\n", TerminalSafe(line.toStdString()).c_str());
    std::fflush(to);
}

} // namespace tq6
