#pragma once

#include "HexImage.h"
#include "UploadHost.h"
#include "UploadResult.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tq6 {

// States of the boot-loader dialogue. The numbers are fixed: diagnostics show them as numbers.
enum UploadStateValue : std::int32_t {
    Idle = 0,          // no upload: received bytes belong to the main window's line parser
    AwaitWord = 9,     // a read (or the read-back's set-address) was sent; two data bytes follow
    WordReceived = 10, // both bytes of a read reply are stored
    AwaitPrompt = 11,  // waiting for the boot loader's "@" after the operator presses Program
    Programming = 12,  // the boot loader answered; a CR acknowledges each command
};

namespace bootloader {
constexpr std::uint8_t kPrompt = 0x40; // "@", sent once when Program is pressed
constexpr std::uint8_t kAck = 0x0D;
constexpr std::uint8_t kEnterProgramming = 'P';
constexpr std::uint8_t kChipErase = 'e';
constexpr std::uint8_t kSetAddress = 'A'; // word address, high byte first
constexpr std::uint8_t kLoadLow = 'c';
constexpr std::uint8_t kLoadHigh = 'C'; // moves the boot loader's address on by one word
constexpr std::uint8_t kWritePage = 'm';
constexpr std::uint8_t kLeaveProgramming = 'L';
constexpr std::uint8_t kReadWord = 'R'; // reply: high byte, low byte; moves the address on
constexpr std::uint8_t kExit = 'E';     // no reply

// Ticks of 50 ms; a wait fails once TickCount exceeds its limit.
constexpr std::int32_t kPromptTicks = 200;
constexpr std::int32_t kAckTicks = 75;
constexpr std::int32_t kReadTicks = 100;

constexpr std::uint32_t kWordsPerPage = 128;
// Verification lets events through before every 51st byte only.
constexpr std::uint32_t kVerifyEventStride = 51;
} // namespace bootloader

namespace texts {
inline constexpr const char* kNoPort = "No COM port open";
inline constexpr const char* kNoFile = "No HEX file loaded";
inline constexpr const char* kPressProgram = "Press Program button on PX-2 to start upload";
inline constexpr const char* kNoPrompt = "Failed to enter program mode";
inline constexpr const char* kInitializing = "Initializing...";
inline constexpr const char* kErasing = "Erasing flash";
inline constexpr const char* kReadFailed = "Read failed";
inline constexpr const char* kVerifying = "Verifying data...";
inline constexpr const char* kVerifyFailed = "Verification failed at ";
inline constexpr const char* kComplete = "Update complete";
inline constexpr const char* kUploadFailed = "upload failed";
inline constexpr const char* kPortClosed = "Com Port closed";
inline constexpr const char* kCancelled = "Upload cancelled";
inline constexpr const char* kCancelledInBootLoader =
    "Upload cancelled: the controller stays in its boot loader until a new upload";
inline constexpr const char* kNoBootLoader =
    "No boot loader answered: someone must press Program on the controller; a normal update "
    "works then";
inline constexpr const char* kResumeAdvice =
    "The controller is probably still in its boot loader with an incomplete image. Resume the "
    "update to finish it; nobody needs to press Program for that.";
inline constexpr const char* kImageMatches = "The controller holds the image";
} // namespace texts

// The firmware upload: the HEX file read into the image, then the boot-loader dialogue that
// erases, writes, reads back and verifies the flash.
//
// Start() runs a whole upload and returns when it has ended. It waits by letting the host
// process events; the host's receive handler calls ReceiveBytes() while UploadActive() and its
// 50 ms timer calls UploaderTick() on every tick, both from inside those waits.
class UploadEngine {
public:
    explicit UploadEngine(UploadHost& host) : host_(host) {}
    UploadEngine(const UploadEngine&) = delete;
    UploadEngine& operator=(const UploadEngine&) = delete;

    // The operator chose a file; only its name is kept, it is read at every Start.
    void ChooseFile(const std::string& path);
    // Forgets the chosen file (the frame's preparation at start-up).
    void ForgetFile();
    bool HexFileChosen() const { return hexFileChosen_; }
    const std::string& HexFileName() const { return hexFileName_; }
    // The image as last loaded (zeros before the first load).
    const HexImage& Image() const { return image_; }
    // Reads the file into Image, pumping events between lines.
    HexLoadResult LoadHexFile(const std::string& path);

    // Runs a whole upload of the chosen file (or, as `request` says, resumes one or only
    // verifies) and returns how it ended; kept as LastResult().
    UploadResult Start(UploadRequest request = {});
    // How the last upload (or refusal to start one) ended; nothing before the first Start.
    const std::optional<UploadResult>& LastResult() const { return lastResult_; }
    bool UploadActive() const { return UploadState != Idle; }
    // The dialogue's state, for diagnostics.
    std::int32_t State() const { return UploadState; }
    void ReceiveBytes(const Bytes& chunk);
    void UploaderTick();
    // The port's device went away (an unplugged adapter): the upload ends at once, with the
    // text of a port error in the phase it is in.
    void PortLost() { portLost_ = true; }
    // Held, ticks do not count towards any wait: the host asks the operator something and the
    // dialogue must not time out meanwhile. Received bytes are still taken.
    void HoldClock(bool held) { clockHeld_ = held; }
    // Ends a running upload at the next command boundary (or during the prompt wait); a no-op
    // when idle. Not offered once the read-back is complete.
    void RequestCancel();
    bool CancelPending() const { return cancel_; }
    // The pages the image takes on the flash, as they are written and read back.
    int PagesToWrite() const;
    // Where the last upload stood when it ended, for an operator who stopped it: "the flash
    // was erased; 5 of 16 pages written, none verified".
    std::string Progress() const;

private:
    // The file
    std::string hexFileName_;
    bool hexFileChosen_ = false;
    HexImage image_;

    // The dialogue, under the design's names
    std::int32_t UploadState = Idle;
    Bytes RxText;
    bool AckReceived = false;
    std::int32_t TickCount = 0;
    FlashImage ReadBack{};
    std::uint16_t ReadPos = 0;

    // Outcome of one step: go on, or the upload has already ended through EndUpload.
    enum class Step { Go, Ended };
    enum class Ack { Received, Ended, TimedOut };

    void showMessage(const std::string& text, MessageKind kind);
    // A refusal before anything was locked or sent.
    UploadResult Refuse(UploadEnding ending, const std::string& text);
    // Records how the upload ended: the ending, and the step and word address of the command
    // last sent when `atCommand`.
    void Finish(UploadEnding ending, bool atCommand);
    void progress(int value) { host_.phaseProgress(phase_, value, phaseMaximum_); }
    void showPageCount(const std::string& text) { host_.showPageCount(text); }
    void enterPhase(UploadPhase phase, int maximum);
    // Ends the upload when the port went away; true if it did.
    bool EndedByLostPort();
    Step WaitForPrompt();
    // Waits for the acknowledgement of the command just sent; ended when the port went away.
    Ack AwaitAck();
    // AwaitAck(), and a missing acknowledgement fails the upload.
    Step WaitForAck();
    Step WaitForWord();
    // One command, unless the upload was cancelled or lost its port; ends the upload when the
    // port refuses it.
    Step Send(const Bytes& bytes);
    Step SendAcked(const Bytes& bytes) {
        return Send(bytes) == Step::Go ? WaitForAck() : Step::Ended;
    }
    // The dialogue from "P" on, once the boot loader listens.
    void RunDialogue();
    Step EnterProgramming();
    Step WriteImage();
    Step WritePage(std::uint32_t& b, int pagesWritten);
    void ReadBackAndVerify();
    Step ReadImageBack();
    Step CompareImage();
    void SendExit();
    void EndUpload();
    void FailUpload(UploadEnding ending);
    void FailPortClosed(UploadEnding ending);
    // Ends the upload when the operator asked to; true if it did.
    bool Cancelled();
    // One command to the boot loader, noting which step it is and where the boot loader's
    // address stands, for the log should it fail.
    SendResult sendCommand(const Bytes& bytes);
    // "write page at word 0x0080": the step last sent and the word address it worked on.
    std::string lastStep() const;
    std::string afterTicks() const;

    UploadHost& host_;
    UploadRequest request_;
    bool cancel_ = false;
    bool cancelOffered_ = false;
    bool clockHeld_ = false;
    std::uint8_t lastCommand_ = 0;
    std::uint16_t stepWord_ = 0;   // word address the last command worked on
    std::uint16_t loaderWord_ = 0; // the boot loader's address after it
    std::size_t answerFrom_ = 0;   // where the last command's answer starts in RxText
    bool portLost_ = false;
    bool readingBack_ = false; // a port error now ends with "upload failed", not "Com Port closed"
    // How far the last upload came: the prompt, the erase command, pages acknowledged written
    // and read back, the comparison.
    bool promptSeen_ = false;
    bool eraseSent_ = false;
    int pagesWritten_ = 0;
    int pagesRead_ = 0;
    bool verified_ = false;
    bool exitSent_ = false;
    // The progress shown, and how the upload ended.
    UploadPhase phase_ = UploadPhase::WaitingForPrompt;
    int phaseMaximum_ = 0;
    UploadResult result_;
    std::optional<UploadResult> lastResult_;
};

} // namespace tq6
