#include "ConsoleUpload.h"

#include "DeviceLink.h"
#include "TerminalText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>

namespace tq6 {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string Duration(qint64 seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buf;
}

} // namespace

ConsoleUpload::ConsoleUpload(DeviceLink& link, std::FILE* out, std::FILE* err, bool terminal)
    : link_(link), out_(out), err_(err), terminal_(terminal) {
    link_.setTakeover(
        {[this] { engine_.UploaderTick(); }, [this] { return engine_.UploadActive(); },
         [this](const QByteArray& b) { engine_.ReceiveBytes(Bytes(b.begin(), b.end())); },
         [this] { engine_.PortLost(); }});
}

ConsoleUpload::~ConsoleUpload() {
    link_.setTakeover({});
}

ConsoleUpload::Outcome ConsoleUpload::Run(const std::string& path) {
    if (cancel_)
        return Outcome::Cancelled;
    engine_.ChooseFile(path);
    engine_.Start();
    endProgressLine();
    if (!lineCanChangeSpeed())
        return Outcome::LineCannotUpdate;
    if (shownError_ == texts::kNoPort)
        return Outcome::NoLink;
    if (colour_ == colours::kSuccess)
        return Outcome::Complete;
    if (StartsWith(message_, texts::kCancelled))
        return Outcome::Cancelled;
    if (message_ == texts::kNoPrompt || message_ == texts::kPortClosed)
        return Outcome::NoLink;
    if (StartsWith(message_, texts::kVerifyFailed))
        return Outcome::VerifyFailed;
    if (message_ == texts::kUploadFailed || message_ == texts::kReadFailed ||
        message_ == texts::kVerifying)
        return Outcome::Refused;
    // Anything else is the loader's word on the file: it never reached the controller.
    return Outcome::FileRefused;
}

bool ConsoleUpload::portIsOpen() {
    return link_.isOpen();
}

bool ConsoleUpload::lineCanChangeSpeed() {
    return link_.canChangeSpeed();
}

SendResult ConsoleUpload::sendRaw(const Bytes& bytes) {
    return link_.sendRaw(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

void ConsoleUpload::setUploadMode(bool on) {
    link_.setUploadSpeed(on);
}

void ConsoleUpload::Cancel() {
    cancel_ = true;
    engine_.RequestCancel();
}

void ConsoleUpload::waitForEvents() {
    // Sleeps until something arrives; the link's 50 ms tick guarantees a wake-up.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The engine takes a cancel only once it waits for the prompt; one asked for while the
    // file was read is passed on then.
    if (cancel_)
        engine_.RequestCancel();
}

void ConsoleUpload::processPendingEvents() {
    QCoreApplication::processEvents();
    if (cancel_)
        engine_.RequestCancel();
}

void ConsoleUpload::showUploadError(const std::string& text) {
    endProgressLine();
    shownError_ = text;
    std::fprintf(err_, "tq6config: %s\n", TerminalSafe(text).c_str());
}

void ConsoleUpload::endProgressLine() {
    if (lineOpen_) {
        std::fputc('\n', out_);
        lineOpen_ = false;
    }
    std::fflush(out_);
}

void ConsoleUpload::setMessageText(const std::string& text) {
    message_ = text;
    // Page counts move the progress line; every other text is news for the operator.
    if (StartsWith(text, "Writing page") || StartsWith(text, "Reading page"))
        return;
    endProgressLine();
    std::fprintf(out_, "%s\n", TerminalSafe(text).c_str());
    std::fflush(out_);
}

void ConsoleUpload::setProgressCaption(const std::string& caption) {
    if (caption == caption_)
        return;
    endProgressLine();
    caption_ = caption;
    lastValue_ = -1;
    lastShown_ = -1;
    lastQuarter_ = 0;
    phaseClock_.start();
    if (!terminal_ && caption != texts::kWaitingCaption) {
        std::fprintf(out_, "%s\n", TerminalSafe(caption).c_str());
        std::fflush(out_);
    }
}

void ConsoleUpload::setProgressValue(int value) {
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
    const bool waiting = caption_ == texts::kWaitingCaption;
    // Pages while writing and reading back, bytes while verifying, ticks while waiting. The
    // pages are those written and read, not the bar's maximum (one more when the image ends
    // on a page boundary), so that the bytes shown are the bytes on the line.
    const bool pages = caption_ == texts::kWritingCaption || caption_ == texts::kReadingCaption;
    const int total = pages ? engine_.PagesToWrite() : maximum_;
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
        line = caption_ + ": " + std::to_string(done) + " of " + std::to_string(all) + " bytes (" +
               std::to_string(percent) + " %)";
        const qint64 ms = phaseClock_.elapsed();
        if (value > 0 && value < total && ms > 500)
            line += ", " + Duration(ms * (total - value) / value / 1000) + " left";
    }
    line.resize(std::max<std::size_t>(line.size(), 78), ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    lineOpen_ = true;
}

void ConsoleUpload::log(const std::string& line) {
    // The details of a failure go with the errors; the start and the end with the progress.
    const bool failure = StartsWith(line, "Upload failed") || StartsWith(line, "Read failed") ||
                         StartsWith(line, "Verification failed") ||
                         StartsWith(line, "Verified, but");
    endProgressLine();
    // Messages name the file, whose name may hold anything.
    std::fprintf(failure ? err_ : out_, "%s\n", TerminalSafe(line).c_str());
    std::fflush(failure ? err_ : out_);
}

} // namespace tq6
