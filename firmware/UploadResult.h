#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tq6 {

// How an upload ended. Whoever shows or reports an upload decides from this, never from the
// words it was shown in.
enum class UploadEnding {
    Complete,              // written, read back, verified, and the boot loader told to exit
    NoPort,                // no port open: nothing was sent
    LineCannotChangeSpeed, // a raw network line: nothing was sent
    NoFile,                // no file chosen: nothing was sent
    FileRefused,           // the file is missing, unreadable or damaged: nothing was sent
    NoPrompt,              // the boot loader did not answer within the prompt wait
    NoAnswer,              // a command's acknowledgement did not come
    ReadFailed,            // a read's reply did not come
    PortLost,              // the port went away
    SendFailed,            // the port refused to write a command
    VerifyFailed,          // the flash read back differs from the file
    ExitNotSent,           // verified, but the exit command could not be sent
    Cancelled,             // stopped on request between two commands
    NoBootLoader,          // resumed, but no boot loader acknowledged "P": nothing more was sent
};

// The boot-loader command (or the part of the dialogue) an upload ended in.
enum class UploadStep {
    None, // before anything was sent
    Prompt,
    EnterProgramming,
    ChipErase,
    SetAddress,
    LoadLow,
    LoadHigh,
    WritePage,
    LeaveProgramming,
    ReadWord,
    Verify,
    Exit,
};

// The parts of an upload that show progress, each with its own unit: ticks of the prompt
// wait, pages written, pages read back, bytes compared.
enum class UploadPhase { WaitingForPrompt, Writing, ReadingBack, Verifying };

// What a message to the operator says about the upload.
enum class MessageKind { Progress, Failure, Success };

// Lines for the message log: what happens, or the details of a failure.
enum class LogLevel { Info, Failure };

// What an upload asks of the boot loader.
struct UploadRequest {
    // The boot loader is still listening after an upload that did not finish: no wait for its
    // prompt, the dialogue starts with "P" at once.
    bool resume = false;
    // Read back and compare only: "P", then the read-back and "E"; nothing is erased or
    // written, and "E" goes out whether the flash matched or not.
    bool verifyOnly = false;
};

struct UploadResult {
    UploadEnding ending = UploadEnding::Complete;
    UploadStep step = UploadStep::None;
    // The boot loader's word address the failing command worked on.
    std::optional<std::uint32_t> word;
    // The first byte whose read-back differs from the file (VerifyFailed).
    std::optional<std::uint32_t> byte;
    // The boot loader answered "?" where an acknowledgement was due.
    bool refusedByBootLoader = false;
    // The boot loader was reached and not told to exit: the controller stays in it.
    bool inBootLoader = false;
    // What the operator was shown at the end.
    std::string text;

    bool ok() const { return ending == UploadEnding::Complete; }
    // Ended inside the boot loader, the image probably incomplete: a resumed upload, which
    // needs nobody at the controller, can finish it.
    bool resumable() const { return inBootLoader && !ok(); }
    bool operator==(const UploadResult&) const = default;
};

// "PortLost", "WritePage": for test output and diagnostics.
const char* EndingName(UploadEnding ending);
const char* StepName(UploadStep step);

} // namespace tq6
