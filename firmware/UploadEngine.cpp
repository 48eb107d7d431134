#include "UploadEngine.h"

#include "Frame.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

namespace tq6 {

using namespace bootloader;

std::string RgbName(Rgb rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

namespace {
// The pages an image of `extent` bytes takes on the flash: "1 page", "2 pages".
std::string PagesText(std::uint32_t extent) {
    const std::uint32_t pages = (extent + kPageSize - 1) / kPageSize;
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

const char* StepName(std::uint8_t command) {
    switch (command) {
    case kEnterProgramming:
        return "enter programming mode";
    case kChipErase:
        return "chip erase";
    case kSetAddress:
        return "set address";
    case kLoadLow:
        return "load low byte";
    case kLoadHigh:
        return "load high byte";
    case kWritePage:
        return "write page";
    case kLeaveProgramming:
        return "leave programming mode";
    case kReadWord:
        return "read word";
    case kExit:
        return "exit";
    default:
        return "command";
    }
}
} // namespace

void UploadEngine::ChooseFile(const std::string& path) {
    hexFileName_ = path;
    hexFileChosen_ = true;
}

void UploadEngine::ForgetFile() {
    hexFileName_.clear();
    hexFileChosen_ = false;
}

HexLoadResult UploadEngine::LoadHexFile(const std::string& path) {
    return image_.LoadFile(path, [this] { host_.processPendingEvents(); });
}

void UploadEngine::RequestCancel() {
    if (cancelOffered_)
        cancel_ = true;
}

void UploadEngine::UploaderTick() {
    if (clockHeld_)
        return;
    if (TickCount < std::numeric_limits<std::int32_t>::max())
        ++TickCount;
}

void UploadEngine::ReceiveBytes(const Bytes& chunk) {
    for (const std::uint8_t byte : chunk) {
        if (UploadState == AwaitPrompt && byte == kPrompt)
            UploadState = Programming;
        if (byte == kAck) {
            AckReceived = true;
            // In AwaitWord a CR is a data byte like any other; while programming it only
            // acknowledges, and whatever follows it in the chunk is line noise.
            if (UploadState == Programming)
                return;
        }
        RxText.push_back(byte);
        if (UploadState == AwaitWord && RxText.size() == 2) {
            UploadState = WordReceived;
            // the word arrives high byte first; flash stores it low byte first
            ReadBack[ReadPos] = RxText[1];
            ReadBack[static_cast<std::uint16_t>(ReadPos + 1)] = RxText[0];
            ReadPos = static_cast<std::uint16_t>(ReadPos + 2);
            RxText.clear();
        }
    }
}

void UploadEngine::showMessage(const std::string& text, Rgb colour) {
    host_.setMessageText(text);
    host_.setMessageColour(colour);
    host_.setMessageVisible(true);
}

void UploadEngine::Start() {
    // Known from the kind of line alone, so nothing at all is sent.
    if (!host_.lineCanChangeSpeed()) {
        host_.showUploadError(texts::kFixedSpeedLine);
        return;
    }
    if (!host_.portIsOpen()) {
        host_.showUploadError(texts::kNoPort);
        return;
    }
    host_.setMessageVisible(false);
    if (!hexFileChosen_) {
        host_.showUploadError(texts::kNoFile);
        return;
    }

    cancel_ = false;
    portLost_ = false;
    readingBack_ = false;
    promptSeen_ = eraseSent_ = verified_ = false;
    pagesWritten_ = pagesRead_ = 0;
    host_.setUploadMode(true);
    host_.setFirmwareGroupEnabled(false);

    // The file is read again now, so an edit since it was chosen is what gets uploaded. A file
    // that is gone, unreadable or damaged ends the upload here, before the controller is
    // touched: programming whatever an earlier load left in the image would be worse than
    // nothing.
    HexLoadResult loaded;
    try {
        loaded = LoadHexFile(hexFileName_);
    } catch (const std::exception& e) {
        loaded = {HexLoadResult::Unreadable, 0,
                  "Cannot read file: " + hexFileName_ + " (" + e.what() + ")"};
    }
    if (!loaded.ok()) {
        host_.log("Upload not started: " + loaded.message);
        showMessage(loaded.message, colours::kFailure);
        EndUpload();
        host_.uploadEnded();
        return;
    }

    host_.log("Firmware upload of " + hexFileName_ + ": " + PagesText(image_.ImageExtent) +
              "; waiting for the Program button");
    lastCommand_ = 0;
    stepWord_ = loaderWord_ = 0;
    showMessage(texts::kPressProgram, colours::kProgress);
    RxText.clear();
    UploadState = AwaitPrompt;
    host_.setProgressMaximum(kPromptTicks);
    host_.setProgressCaption(texts::kWaitingCaption);
    host_.setProgressColour(colours::kPromptBar);
    host_.setProgressVisible(true);
    cancelOffered_ = true;
    host_.setCancelVisible(true);

    if (WaitForPrompt() == Step::Go)
        WriteImage();
    host_.uploadEnded();
}

SendResult UploadEngine::sendCommand(const Bytes& bytes) {
    answerFrom_ = RxText.size();
    if (!bytes.empty()) {
        lastCommand_ = bytes[0];
        stepWord_ = loaderWord_;
        if (bytes[0] == kSetAddress && bytes.size() >= 3)
            stepWord_ = loaderWord_ = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
        else if (bytes[0] == kLoadHigh || bytes[0] == kReadWord)
            loaderWord_ = static_cast<std::uint16_t>(loaderWord_ + 1);
    }
    return host_.sendRaw(bytes);
}

std::string UploadEngine::lastStep() const {
    return std::string(StepName(lastCommand_)) + " at word 0x" + HexWord(stepWord_);
}

std::string UploadEngine::afterTicks() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", TickCount * 0.05);
    return buf;
}

bool UploadEngine::EndedByLostPort() {
    if (!portLost_)
        return false;
    host_.log(lastCommand_ ? "Upload failed: the port went away during " + lastStep()
                           : std::string("Upload failed: the port went away while waiting for "
                                         "the Program button"));
    if (readingBack_)
        FailUpload();
    else
        FailPortClosed();
    return true;
}

UploadEngine::Step UploadEngine::WaitForPrompt() {
    TickCount = 0;
    while (UploadState != Programming) {
        host_.waitForEvents();
        // No prompt can come over a port that is gone.
        if (EndedByLostPort())
            return Step::Ended;
        host_.setProgressValue(TickCount); // the red bar fills over the 10 s
        if (cancel_) {
            host_.log(UploadState == Programming
                          ? "Upload cancelled after the prompt; the controller stays in its "
                            "boot loader"
                          : "Upload cancelled while waiting for the Program button");
            // The prompt may have come in the same pass: then the boot loader is running.
            showMessage(UploadState == Programming ? texts::kCancelledInBootLoader
                                                   : texts::kCancelled,
                        colours::kFailure);
            EndUpload();
            return Step::Ended;
        }
        if (TickCount > kPromptTicks) {
            host_.log("Upload failed: no prompt from the boot loader within 10 s; was Program "
                      "pressed?");
            showMessage(texts::kNoPrompt, colours::kFailure);
            EndUpload();
            return Step::Ended;
        }
    }
    return Step::Go;
}

UploadEngine::Step UploadEngine::WaitForAck() {
    AckReceived = false;
    TickCount = 0;
    while (!AckReceived) {
        host_.waitForEvents();
        if (EndedByLostPort())
            return Step::Ended;
        if (TickCount > kAckTicks) {
            const auto answer =
                RxText.begin() + static_cast<std::ptrdiff_t>(std::min(answerFrom_, RxText.size()));
            const bool refused =
                std::find(answer, RxText.end(), Bytes::value_type('?')) != RxText.end();
            host_.log("Upload failed: no acknowledgement for " + lastStep() + " after " +
                      afterTicks() + (refused ? " (the boot loader answered \"?\")" : ""));
            FailUpload();
            return Step::Ended;
        }
    }
    return Step::Go;
}

// UploadState := AwaitWord and TickCount := 0 are set before the "R" goes out, so a reply
// that arrives at once is not missed.
UploadEngine::Step UploadEngine::WaitForWord() {
    while (UploadState == AwaitWord) {
        host_.waitForEvents();
        if (EndedByLostPort())
            return Step::Ended;
        if (TickCount > kReadTicks) {
            host_.log("Read failed: no reply to " + lastStep() + " after " + afterTicks());
            showMessage(texts::kReadFailed, colours::kFailure);
            EndUpload();
            return Step::Ended;
        }
    }
    return Step::Go;
}

bool UploadEngine::Cancelled() {
    if (!cancel_)
        return false;
    host_.log("Upload cancelled after " + lastStep() + "; the controller stays in its boot loader");
    showMessage(texts::kCancelledInBootLoader, colours::kFailure);
    EndUpload();
    return true;
}

void UploadEngine::WriteImage() {
    const FlashImage& image = image_.FirmwareImage;
    const std::uint32_t extent = image_.ImageExtent;
    const int pageCount = image_.PageCount;

    host_.setProgressValue(0);
    host_.setProgressMaximum(pageCount);
    host_.setProgressColour(colours::kWriteBar);
    host_.setProgressCaption(texts::kWritingCaption);
    host_.setProgressVisible(true);

    // A failed write means the port is gone; a command lost on a closed port (NotOpen) is
    // left to its acknowledgement timeout.
    auto command = [this](const Bytes& bytes) {
        if (Cancelled() || EndedByLostPort())
            return Step::Ended;
        if (sendCommand(bytes) == SendResult::Error) {
            host_.log("Upload failed: the port refused " + lastStep());
            FailPortClosed();
            return Step::Ended;
        }
        return Step::Go;
    };
    auto acked = [&](const Bytes& bytes) {
        return command(bytes) == Step::Go && WaitForAck() == Step::Go;
    };

    promptSeen_ = true;
    if (command({kEnterProgramming}) == Step::Ended)
        return;
    showMessage(texts::kInitializing, colours::kProgress);
    if (WaitForAck() == Step::Ended)
        return;
    if (command({kChipErase}) == Step::Ended)
        return;
    eraseSent_ = true;
    showMessage(texts::kErasing, colours::kProgress);
    if (WaitForAck() == Step::Ended)
        return;

    host_.setProgressValue(0);
    std::uint32_t b = 0; // 32 bits: after the page at 0xFF00 it reaches 0x10000
    int pagesWritten = 0;
    while (b < extent) {
        if (!acked({kSetAddress, 0x00, 0x00}))
            return;
        const std::uint32_t w = b / 2; // the boot loader counts words
        host_.setMessageText("Writing page " + std::to_string(pagesWritten) + " of " +
                             std::to_string(pageCount));
        // Whole pages: the last one carries the 0xFF filler beyond the extent.
        for (std::uint32_t k = 0; k < kWordsPerPage; ++k) {
            if (!acked({kLoadLow, image[b]}))
                return;
            ++b;
            if (!acked({kLoadHigh, image[b]}))
                return;
            ++b;
        }
        ++pagesWritten;
        host_.setProgressValue(pagesWritten);
        if (!acked({kSetAddress, static_cast<std::uint8_t>(w >> 8),
                    static_cast<std::uint8_t>(w & 0xFF)}))
            return;
        if (!acked({kWritePage}))
            return;
        ++pagesWritten_;
    }
    host_.progressComplete(pagesWritten);
    if (!acked({kLeaveProgramming}))
        return;
    ReadBackAndVerify();
}

void UploadEngine::ReadBackAndVerify() {
    const FlashImage& image = image_.FirmwareImage;
    const std::uint32_t extent = image_.ImageExtent;
    const int pageCount = image_.PageCount;

    readingBack_ = true;
    auto command = [this](const Bytes& bytes) {
        if (Cancelled() || EndedByLostPort())
            return Step::Ended;
        if (sendCommand(bytes) == SendResult::Error) {
            host_.log("Upload failed: the port refused " + lastStep());
            FailUpload();
            return Step::Ended;
        }
        return Step::Go;
    };

    ReadBack.fill(0xFF);
    RxText.clear();
    // Already AwaitWord: the acknowledging CR lands in RxText as well, and is cleared below.
    UploadState = AwaitWord;
    if (command({kSetAddress, 0x00, 0x00}) == Step::Ended || WaitForAck() == Step::Ended)
        return;

    host_.setProgressValue(0);
    host_.setProgressMaximum(pageCount);
    host_.setProgressCaption(texts::kReadingCaption);
    host_.setMessageColour(colours::kProgress);
    host_.setMessageVisible(true);

    RxText.clear();
    ReadPos = 0;
    // ReadPos is 16 bits and wraps to 0 after the page at 0xFF00, so the page count ends a
    // read-back of a full image.
    std::uint32_t page = 0;
    while (ReadPos < extent && page < kFlashSize / kPageSize) {
        host_.setProgressValue(static_cast<int>(page));
        host_.setMessageText("Reading page " + std::to_string(page) + " of " +
                             std::to_string(pageCount));
        for (std::uint32_t k = 0; k < kWordsPerPage; ++k) {
            UploadState = AwaitWord;
            TickCount = 0;
            if (command({kReadWord}) == Step::Ended || WaitForWord() == Step::Ended)
                return;
        }
        ++page;
        pagesRead_ = static_cast<int>(page);
    }
    host_.progressComplete(static_cast<int>(page));

    // Nothing more is sent but the exit command; a cancel asked for during the last read
    // still counts, later ones are not offered.
    if (Cancelled())
        return;
    cancelOffered_ = false;
    host_.setCancelVisible(false);

    host_.setMessageText(texts::kVerifying);
    host_.processPendingEvents(); // paint the text before the comparison starts
    host_.setProgressValue(0);
    host_.setProgressMaximum(static_cast<int>(extent));
    host_.setProgressCaption(texts::kVerifyingCaption);
    // One byte past the extent is compared too: it lies in flash that was erased or written
    // with the page's filler, 0xFF either way.
    for (std::uint32_t i = 0; i <= extent; ++i) {
        host_.setProgressValue(static_cast<int>(i));
        if (i % kVerifyEventStride == kVerifyEventStride - 1)
            host_.processPendingEvents();
        if (image[i] != ReadBack[i]) {
            host_.log("Verification failed: byte 0x" + HexWord(static_cast<std::uint16_t>(i)) +
                      " reads back 0x" + HexByte(ReadBack[i]) + ", the file has 0x" +
                      HexByte(image[i]));
            showMessage(texts::kVerifyFailed + HexWord(static_cast<std::uint16_t>(i)),
                        colours::kFailure);
            EndUpload();
            return;
        }
    }
    verified_ = true;
    host_.progressComplete(static_cast<int>(extent));

    // Not written, whether the write failed or the port is gone: "Verifying data..." stays,
    // since the controller was not told to leave its boot loader.
    if (portLost_ || sendCommand({kExit}) != SendResult::Written) {
        host_.log("Verified, but the exit command could not be sent; the controller stays in "
                  "its boot loader");
        EndUpload();
        return;
    }
    EndUpload();
    showMessage(texts::kComplete, colours::kSuccess);
    host_.log("Firmware update complete: " + PagesText(extent) + " written and verified");
}

int UploadEngine::PagesToWrite() const {
    return static_cast<int>((image_.ImageExtent + kPageSize - 1) / kPageSize);
}

std::string UploadEngine::Progress() const {
    const std::string of = " of " + std::to_string(PagesToWrite()) + " pages";
    if (!promptSeen_)
        return "nothing was sent to the boot loader; the flash is as it was";
    if (!eraseSent_)
        return "the flash was not erased; nothing was written";
    if (verified_)
        return "all" + of.substr(3) + " written, read back and verified";
    if (readingBack_)
        return "all" + of.substr(3) + " written; " + std::to_string(pagesRead_) + of +
               " read back, not verified";
    return "the flash was erased; " + std::to_string(pagesWritten_) + of +
           " written, none verified";
}

void UploadEngine::EndUpload() {
    UploadState = Idle;
    cancelOffered_ = false;
    cancel_ = false;
    host_.setCancelVisible(false);
    host_.setProgressVisible(false);
    host_.setProgressValue(0);
    host_.setMessageVisible(true);
    host_.setUploadMode(false);
    host_.setFirmwareGroupEnabled(true);
}

void UploadEngine::FailUpload() {
    showMessage(texts::kUploadFailed, colours::kFailure);
    EndUpload();
}

void UploadEngine::FailPortClosed() {
    showMessage(texts::kPortClosed, colours::kFailure);
    EndUpload();
}

} // namespace tq6
