#include "UploadEngine.h"

#include "Frame.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

namespace tq6 {

using namespace bootloader;

namespace {
// The pages an image of `extent` bytes takes on the flash: "1 page", "2 pages".
std::string PagesText(std::uint32_t extent) {
    const std::uint32_t pages = (extent + kPageSize - 1) / kPageSize;
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

UploadStep StepOf(std::uint8_t command) {
    switch (command) {
    case kEnterProgramming:
        return UploadStep::EnterProgramming;
    case kChipErase:
        return UploadStep::ChipErase;
    case kSetAddress:
        return UploadStep::SetAddress;
    case kLoadLow:
        return UploadStep::LoadLow;
    case kLoadHigh:
        return UploadStep::LoadHigh;
    case kWritePage:
        return UploadStep::WritePage;
    case kLeaveProgramming:
        return UploadStep::LeaveProgramming;
    case kReadWord:
        return UploadStep::ReadWord;
    case kExit:
        return UploadStep::Exit;
    default:
        return UploadStep::None;
    }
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

const char* EndingName(UploadEnding ending) {
    switch (ending) {
    case UploadEnding::Complete:
        return "Complete";
    case UploadEnding::NoPort:
        return "NoPort";
    case UploadEnding::LineCannotChangeSpeed:
        return "LineCannotChangeSpeed";
    case UploadEnding::NoFile:
        return "NoFile";
    case UploadEnding::FileRefused:
        return "FileRefused";
    case UploadEnding::NoPrompt:
        return "NoPrompt";
    case UploadEnding::NoAnswer:
        return "NoAnswer";
    case UploadEnding::ReadFailed:
        return "ReadFailed";
    case UploadEnding::PortLost:
        return "PortLost";
    case UploadEnding::SendFailed:
        return "SendFailed";
    case UploadEnding::VerifyFailed:
        return "VerifyFailed";
    case UploadEnding::ExitNotSent:
        return "ExitNotSent";
    case UploadEnding::Cancelled:
        return "Cancelled";
    case UploadEnding::NoBootLoader:
        return "NoBootLoader";
    }
    return "?";
}

const char* StepName(UploadStep step) {
    switch (step) {
    case UploadStep::None:
        return "None";
    case UploadStep::Prompt:
        return "Prompt";
    case UploadStep::EnterProgramming:
        return "EnterProgramming";
    case UploadStep::ChipErase:
        return "ChipErase";
    case UploadStep::SetAddress:
        return "SetAddress";
    case UploadStep::LoadLow:
        return "LoadLow";
    case UploadStep::LoadHigh:
        return "LoadHigh";
    case UploadStep::WritePage:
        return "WritePage";
    case UploadStep::LeaveProgramming:
        return "LeaveProgramming";
    case UploadStep::ReadWord:
        return "ReadWord";
    case UploadStep::Verify:
        return "Verify";
    case UploadStep::Exit:
        return "Exit";
    }
    return "?";
}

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

void UploadEngine::showMessage(const std::string& text, MessageKind kind) {
    result_.text = text;
    host_.showMessage(text, kind);
}

void UploadEngine::enterPhase(UploadPhase phase, int maximum) {
    phase_ = phase;
    phaseMaximum_ = maximum;
    host_.enterPhase(phase, maximum);
}

UploadResult UploadEngine::Refuse(UploadEnding ending, const std::string& text) {
    host_.showUploadError(text);
    UploadResult result;
    result.ending = ending;
    result.text = text;
    lastResult_ = result;
    return result;
}

void UploadEngine::Finish(UploadEnding ending, bool atCommand) {
    result_.ending = ending;
    if (atCommand && lastCommand_) {
        result_.step = StepOf(lastCommand_);
        result_.word = stepWord_;
    } else if (atCommand) {
        result_.step = UploadStep::Prompt;
    }
    // The prompt may have come in the same pass as a cancel or a lost port.
    result_.inBootLoader = (promptSeen_ || UploadState == Programming) && !exitSent_;
}

UploadResult UploadEngine::Start(UploadRequest request) {
    // Known from the kind of line alone, so nothing at all is sent.
    if (!host_.lineCanChangeSpeed())
        return Refuse(UploadEnding::LineCannotChangeSpeed, host_.fixedSpeedReason());
    if (!host_.portIsOpen())
        return Refuse(UploadEnding::NoPort, texts::kNoPort);
    host_.clearMessage();
    if (!hexFileChosen_)
        return Refuse(UploadEnding::NoFile, texts::kNoFile);

    request_ = request;
    result_ = UploadResult{};
    exitSent_ = false;
    cancel_ = false;
    portLost_ = false;
    readingBack_ = false;
    promptSeen_ = eraseSent_ = verified_ = false;
    pagesWritten_ = pagesRead_ = 0;
    host_.setUploadMode(true);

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
        host_.logLine("Upload not started: " + loaded.message, LogLevel::Failure);
        showMessage(loaded.message, MessageKind::Failure);
        Finish(UploadEnding::FileRefused, false);
        EndUpload();
        lastResult_ = result_;
        host_.uploadEnded();
        return result_;
    }

    const std::string what = request_.verifyOnly ? "Firmware verification against "
                             : request_.resume   ? "Resumed firmware upload of "
                                                 : "Firmware upload of ";
    host_.logLine(what + hexFileName_ + ": " + PagesText(image_.ImageExtent) +
                      (request_.resume ? "; the boot loader should still be listening"
                                       : "; waiting for the Program button"),
                  LogLevel::Info);
    lastCommand_ = 0;
    stepWord_ = loaderWord_ = 0;
    RxText.clear();
    cancelOffered_ = true;
    host_.offerCancel(true);
    if (request_.resume) {
        // A boot loader that is still in its command loop sends no prompt: it is asked at
        // once, and a missing acknowledgement says nobody is listening.
        UploadState = Programming;
        RunDialogue();
    } else {
        showMessage(texts::kPressProgram, MessageKind::Progress);
        UploadState = AwaitPrompt;
        enterPhase(UploadPhase::WaitingForPrompt, kPromptTicks);
        if (WaitForPrompt() == Step::Go)
            RunDialogue();
    }
    lastResult_ = result_;
    host_.uploadEnded();
    return result_;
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
    host_.logLine(lastCommand_ ? "Upload failed: the port went away during " + lastStep()
                               : std::string("Upload failed: the port went away while waiting "
                                             "for the Program button"),
                  LogLevel::Failure);
    if (readingBack_)
        FailUpload(UploadEnding::PortLost);
    else
        FailPortClosed(UploadEnding::PortLost);
    return true;
}

UploadEngine::Step UploadEngine::WaitForPrompt() {
    TickCount = 0;
    while (UploadState != Programming) {
        host_.waitForEvents();
        // No prompt can come over a port that is gone.
        if (EndedByLostPort())
            return Step::Ended;
        progress(TickCount); // the wait runs out over the 10 s
        if (cancel_) {
            host_.logLine(UploadState == Programming
                              ? "Upload cancelled after the prompt; the controller stays in its "
                                "boot loader"
                              : "Upload cancelled while waiting for the Program button",
                          LogLevel::Info);
            // The prompt may have come in the same pass: then the boot loader is running.
            showMessage(UploadState == Programming ? texts::kCancelledInBootLoader
                                                   : texts::kCancelled,
                        MessageKind::Failure);
            Finish(UploadEnding::Cancelled, true);
            EndUpload();
            return Step::Ended;
        }
        if (TickCount > kPromptTicks) {
            host_.logLine("Upload failed: no prompt from the boot loader within 10 s; was "
                          "Program pressed?",
                          LogLevel::Failure);
            showMessage(texts::kNoPrompt, MessageKind::Failure);
            Finish(UploadEnding::NoPrompt, true);
            EndUpload();
            return Step::Ended;
        }
    }
    return Step::Go;
}

UploadEngine::Ack UploadEngine::AwaitAck() {
    AckReceived = false;
    TickCount = 0;
    while (!AckReceived) {
        host_.waitForEvents();
        if (EndedByLostPort())
            return Ack::Ended;
        if (TickCount > kAckTicks)
            return Ack::TimedOut;
    }
    return Ack::Received;
}

UploadEngine::Step UploadEngine::WaitForAck() {
    const Ack ack = AwaitAck();
    if (ack != Ack::TimedOut)
        return ack == Ack::Received ? Step::Go : Step::Ended;
    const auto answer =
        RxText.begin() + static_cast<std::ptrdiff_t>(std::min(answerFrom_, RxText.size()));
    const bool refused = std::find(answer, RxText.end(), Bytes::value_type('?')) != RxText.end();
    host_.logLine("Upload failed: no acknowledgement for " + lastStep() + " after " + afterTicks() +
                      (refused ? " (the boot loader answered \"?\")" : ""),
                  LogLevel::Failure);
    result_.refusedByBootLoader = refused;
    FailUpload(UploadEnding::NoAnswer);
    return Step::Ended;
}

// UploadState := AwaitWord and TickCount := 0 are set before the "R" goes out, so a reply
// that arrives at once is not missed.
UploadEngine::Step UploadEngine::WaitForWord() {
    while (UploadState == AwaitWord) {
        host_.waitForEvents();
        if (EndedByLostPort())
            return Step::Ended;
        if (TickCount > kReadTicks) {
            host_.logLine("Read failed: no reply to " + lastStep() + " after " + afterTicks(),
                          LogLevel::Failure);
            showMessage(texts::kReadFailed, MessageKind::Failure);
            Finish(UploadEnding::ReadFailed, true);
            EndUpload();
            return Step::Ended;
        }
    }
    return Step::Go;
}

bool UploadEngine::Cancelled() {
    if (!cancel_)
        return false;
    host_.logLine("Upload cancelled after " + lastStep() +
                      "; the controller stays in its boot loader",
                  LogLevel::Info);
    showMessage(texts::kCancelledInBootLoader, MessageKind::Failure);
    Finish(UploadEnding::Cancelled, true);
    EndUpload();
    return true;
}

UploadEngine::Step UploadEngine::Send(const Bytes& bytes) {
    if (Cancelled() || EndedByLostPort())
        return Step::Ended;
    // A failed write means the port is gone; a command lost on a closed port (NotOpen) is
    // left to its acknowledgement timeout.
    if (sendCommand(bytes) == SendResult::Error) {
        host_.logLine("Upload failed: the port refused " + lastStep(), LogLevel::Failure);
        if (readingBack_)
            FailUpload(UploadEnding::SendFailed);
        else
            FailPortClosed(UploadEnding::SendFailed);
        return Step::Ended;
    }
    return Step::Go;
}

void UploadEngine::RunDialogue() {
    promptSeen_ = true;
    if (EnterProgramming() == Step::Ended)
        return;
    if (!request_.verifyOnly && WriteImage() == Step::Ended)
        return;
    ReadBackAndVerify();
}

UploadEngine::Step UploadEngine::EnterProgramming() {
    progress(0);
    enterPhase(request_.verifyOnly ? UploadPhase::ReadingBack : UploadPhase::Writing,
               image_.PageCount);
    if (Send({kEnterProgramming}) == Step::Ended)
        return Step::Ended;
    showMessage(texts::kInitializing, MessageKind::Progress);
    if (!request_.resume)
        return WaitForAck();
    const Ack ack = AwaitAck();
    if (ack != Ack::TimedOut)
        return ack == Ack::Received ? Step::Go : Step::Ended;
    // Nothing more goes out: whatever runs on the controller, it is not a boot loader waiting
    // for a command.
    host_.logLine("Resume failed: no acknowledgement for \"P\" after " + afterTicks() +
                      "; no boot loader is listening",
                  LogLevel::Failure);
    showMessage(texts::kNoBootLoader, MessageKind::Failure);
    Finish(UploadEnding::NoBootLoader, true);
    result_.inBootLoader = false;
    EndUpload();
    return Step::Ended;
}

UploadEngine::Step UploadEngine::WriteImage() {
    if (Send({kChipErase}) == Step::Ended)
        return Step::Ended;
    eraseSent_ = true;
    showMessage(texts::kErasing, MessageKind::Progress);
    if (WaitForAck() == Step::Ended)
        return Step::Ended;

    progress(0);
    std::uint32_t b = 0; // 32 bits: after the page at 0xFF00 it reaches 0x10000
    int pagesWritten = 0;
    while (b < image_.ImageExtent) {
        if (WritePage(b, pagesWritten) == Step::Ended)
            return Step::Ended;
        ++pagesWritten;
        ++pagesWritten_;
    }
    host_.progressComplete(pagesWritten);
    return SendAcked({kLeaveProgramming});
}

// One page from byte address `b` on, which it leaves at the next page.
UploadEngine::Step UploadEngine::WritePage(std::uint32_t& b, int pagesWritten) {
    const FlashImage& image = image_.FirmwareImage;
    if (SendAcked({kSetAddress, 0x00, 0x00}) == Step::Ended)
        return Step::Ended;
    const std::uint32_t w = b / 2; // the boot loader counts words
    showPageCount("Writing page " + std::to_string(pagesWritten) + " of " +
                  std::to_string(image_.PageCount));
    // Whole pages: the last one carries the 0xFF filler beyond the extent.
    for (std::uint32_t k = 0; k < kWordsPerPage; ++k) {
        if (SendAcked({kLoadLow, image[b]}) == Step::Ended)
            return Step::Ended;
        ++b;
        if (SendAcked({kLoadHigh, image[b]}) == Step::Ended)
            return Step::Ended;
        ++b;
    }
    progress(pagesWritten + 1);
    if (SendAcked({kSetAddress, static_cast<std::uint8_t>(w >> 8),
                   static_cast<std::uint8_t>(w & 0xFF)}) == Step::Ended)
        return Step::Ended;
    return SendAcked({kWritePage});
}

void UploadEngine::ReadBackAndVerify() {
    readingBack_ = true;
    if (ReadImageBack() == Step::Ended)
        return;
    // Nothing more is sent but the exit command; a cancel asked for during the last read
    // still counts, later ones are not offered.
    if (Cancelled())
        return;
    cancelOffered_ = false;
    host_.offerCancel(false);
    if (CompareImage() == Step::Ended)
        return;
    SendExit();
}

UploadEngine::Step UploadEngine::ReadImageBack() {
    ReadBack.fill(0xFF);
    RxText.clear();
    // Already AwaitWord: the acknowledging CR lands in RxText as well, and is cleared below.
    UploadState = AwaitWord;
    if (SendAcked({kSetAddress, 0x00, 0x00}) == Step::Ended)
        return Step::Ended;

    progress(0);
    enterPhase(UploadPhase::ReadingBack, image_.PageCount);
    host_.setMessageKind(MessageKind::Progress);

    RxText.clear();
    ReadPos = 0;
    // ReadPos is 16 bits and wraps to 0 after the page at 0xFF00, so the page count ends a
    // read-back of a full image.
    std::uint32_t page = 0;
    while (ReadPos < image_.ImageExtent && page < kFlashSize / kPageSize) {
        progress(static_cast<int>(page));
        showPageCount("Reading page " + std::to_string(page) + " of " +
                      std::to_string(image_.PageCount));
        for (std::uint32_t k = 0; k < kWordsPerPage; ++k) {
            UploadState = AwaitWord;
            TickCount = 0;
            if (Send({kReadWord}) == Step::Ended || WaitForWord() == Step::Ended)
                return Step::Ended;
        }
        ++page;
        pagesRead_ = static_cast<int>(page);
    }
    host_.progressComplete(static_cast<int>(page));
    return Step::Go;
}

UploadEngine::Step UploadEngine::CompareImage() {
    const FlashImage& image = image_.FirmwareImage;
    const std::uint32_t extent = image_.ImageExtent;
    showMessage(texts::kVerifying, MessageKind::Progress);
    host_.processPendingEvents(); // the message reaches the operator before the comparison
    progress(0);
    enterPhase(UploadPhase::Verifying, static_cast<int>(extent));
    // One byte past the extent is compared too: it lies in flash that was erased or written
    // with the page's filler, 0xFF either way.
    for (std::uint32_t i = 0; i <= extent; ++i) {
        progress(static_cast<int>(i));
        if (i % kVerifyEventStride == kVerifyEventStride - 1)
            host_.processPendingEvents();
        if (image[i] == ReadBack[i])
            continue;
        host_.logLine("Verification failed: byte 0x" + HexWord(static_cast<std::uint16_t>(i)) +
                          " reads back 0x" + HexByte(ReadBack[i]) + ", the file has 0x" +
                          HexByte(image[i]),
                      LogLevel::Failure);
        showMessage(texts::kVerifyFailed + HexWord(static_cast<std::uint16_t>(i)),
                    MessageKind::Failure);
        // Nothing was written, so the controller goes back to the firmware it had.
        if (request_.verifyOnly && !portLost_ && sendCommand({kExit}) == SendResult::Written)
            exitSent_ = true;
        Finish(UploadEnding::VerifyFailed, false);
        result_.step = UploadStep::Verify;
        result_.byte = i;
        EndUpload();
        return Step::Ended;
    }
    verified_ = true;
    host_.progressComplete(static_cast<int>(extent));
    return Step::Go;
}

void UploadEngine::SendExit() {
    const std::uint32_t extent = image_.ImageExtent;
    // Not written, whether the write failed or the port is gone: "Verifying data..." stays,
    // since the controller was not told to leave its boot loader.
    if (portLost_ || sendCommand({kExit}) != SendResult::Written) {
        host_.logLine("Verified, but the exit command could not be sent; the controller stays "
                      "in its boot loader",
                      LogLevel::Failure);
        Finish(UploadEnding::ExitNotSent, false);
        result_.step = UploadStep::Exit;
        EndUpload();
        return;
    }
    exitSent_ = true;
    EndUpload();
    showMessage(request_.verifyOnly ? texts::kImageMatches : texts::kComplete,
                MessageKind::Success);
    Finish(UploadEnding::Complete, false);
    host_.logLine(request_.verifyOnly
                      ? "Firmware verified: the controller holds " + PagesText(extent) +
                            " of the file"
                      : "Firmware update complete: " + PagesText(extent) + " written and verified",
                  LogLevel::Info);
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
    host_.offerCancel(false);
    progress(0);
    host_.setUploadMode(false);
}

void UploadEngine::FailUpload(UploadEnding ending) {
    showMessage(texts::kUploadFailed, MessageKind::Failure);
    Finish(ending, true);
    EndUpload();
}

void UploadEngine::FailPortClosed(UploadEnding ending) {
    showMessage(texts::kPortClosed, MessageKind::Failure);
    Finish(ending, true);
    EndUpload();
}

} // namespace tq6
