/*
 * Acts as the UploadHost of an UploadEngine so that a firmware upload runs on a terminal over a
 * DeviceLink. The constructor installs a takeover on the link that passes its ticks, the active
 * query, received bytes and port loss to the engine; the destructor removes it. Run starts the
 * engine and afterwards reads the outcome from the message, shown error and colour the engine left
 * behind. Message, caption, progress and log callbacks write to out_ or err_, each first closing
 * an open progress line with endProgressLine.
 */
#include "ConsoleUpload.h"

#include "DeviceLink.h"

#include <QByteArray>
#include <QCoreApplication>

namespace tq6 {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    // rfind from position 0 only tests the start, without scanning the whole text.
    return text.rfind(prefix, 0) == 0;
}

// Minutes and seconds, with minutes not wrapped at 60: 125 gives "2:05", 3725 gives "62:05".
std::string Duration(qint64 seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buf;
}

} // namespace

ConsoleUpload::ConsoleUpload(DeviceLink& link, std::FILE* out, std::FILE* err, bool terminal)
    : link_(link), out_(out), err_(err), terminal_(terminal) {
    // Received bytes are copied into Bytes before the engine sees them.
    link_.setTakeover(
        {[this] { engine_.UploaderTick(); }, [this] { return engine_.UploadActive(); },
         [this](const QByteArray& b) { engine_.ReceiveBytes(Bytes(b.begin(), b.end())); },
         [this] { engine_.PortLost(); }});
}

ConsoleUpload::~ConsoleUpload() {
    // An empty takeover stops the link from calling into an engine that is about to be destroyed.
    link_.setTakeover({});
}

// The checks run in order and the first match wins. A line that cannot change speed comes first,
// then a missing port, then the success colour, then the message prefixes. For example, a last
// message starting with kVerifyFailed gives VerifyFailed, and an upload left at kVerifying gives
// Refused.
ConsoleUpload::Outcome ConsoleUpload::Run(const std::string& path) {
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

void ConsoleUpload::waitForEvents() {
    // Sleeps until something arrives; the link's 50 ms tick guarantees a wake-up.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ConsoleUpload::processPendingEvents() {
    QCoreApplication::processEvents();
}

// The recorded error lets Run recognise kNoPort.
void ConsoleUpload::showUploadError(const std::string& text) {
    endProgressLine();
    shownError_ = text;
    std::fprintf(err_, "tq6config: %s\n", text.c_str());
}

void ConsoleUpload::endProgressLine() {
    if (lineOpen_) {
        std::fputc('\n', out_);
        lineOpen_ = false;
    }
    std::fflush(out_);
}

void ConsoleUpload::setMessageText(const std::string& text) {
    // Recorded for every text, page counts included, so Run judges by the latest one.
    message_ = text;
    // Page counts move the progress line; every other text is news for the operator.
    if (StartsWith(text, "Writing page") || StartsWith(text, "Reading page"))
        return;
    endProgressLine();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void ConsoleUpload::setProgressCaption(const std::string& caption) {
    if (caption == caption_)
        return;
    // A new phase resets the shown step, the quarter and the clock that estimates the time left.
    // Without a terminal, the caption is printed as a line, except the waiting caption.
    endProgressLine();
    caption_ = caption;
    lastShown_ = -1;
    lastQuarter_ = 0;
    phaseClock_.start();
    if (!terminal_ && caption != texts::kWaitingCaption) {
        std::fprintf(out_, "%s\n", caption.c_str());
        std::fflush(out_);
    }
}

void ConsoleUpload::setProgressValue(int value) {
    // A maximum of 0 means the range is not set yet, so values are ignored until it is.
    if (maximum_ <= 0 || value < 0)
        return;
    const bool waiting = caption_ == texts::kWaitingCaption;
    // Pages while writing and reading back, bytes while verifying, ticks while waiting.
    const bool pages = caption_ == texts::kWritingCaption || caption_ == texts::kReadingCaption;
    // The multiplication is done in 64 bits so large byte counts do not overflow. The wait counts
    // 20 ticks a second: with a maximum of 600 and a value of 140, the step is 7 and the line says
    // 23 s left.
    const int percent = int(qint64(value) * 100 / maximum_);
    const int step = waiting ? value / 20 : percent; // a second of the wait, or a percent
    if (step == lastShown_)
        return;
    lastShown_ = step;
    if (!terminal_) {
        // Plain lines: at each quarter passed, so a log stays short.
        if (!waiting && percent / 25 > lastQuarter_) {
            lastQuarter_ = percent / 25;
            std::fprintf(out_, "  %d %%\n", lastQuarter_ * 25);
        }
        std::fflush(out_);
        return;
    }
    std::string line;
    if (waiting) {
        line = "Waiting for the boot loader: " + std::to_string((maximum_ - value) / 20) +
               " s left to press Program";
    } else {
        // Page counts are shown as bytes at 256 per page: 10 of 40 pages reads "2560 of 10240
        // bytes (25 %)".
        const qint64 done = pages ? qint64(value) * 256 : value;
        const qint64 total = pages ? qint64(maximum_) * 256 : maximum_;
        line = caption_ + ": " + std::to_string(done) + " of " + std::to_string(total) +
               " bytes (" + std::to_string(percent) + " %)";
        const qint64 ms = phaseClock_.elapsed();
        // The time left scales the elapsed time by the work remaining: 10 s for 10 of 40 gives 30
        // s, "0:30". It is shown only after 500 ms, and value > 0 avoids dividing by zero.
        if (value > 0 && ms > 500)
            line += ", " + Duration(ms * (maximum_ - value) / value / 1000) + " left";
    }
    // Padding to 78 columns makes a shorter line cover the previous one.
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
    std::fprintf(failure ? err_ : out_, "%s\n", line.c_str());
    std::fflush(failure ? err_ : out_);
}

} // namespace tq6
