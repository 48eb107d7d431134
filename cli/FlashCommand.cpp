#include "Cli.h"
#include "CliOutput.h"
#include "Command.h"
#include "ConsoleUpload.h"
#include "DeviceLink.h"
#include "HexImage.h"
#include "Interruption.h"
#include "Station.h"

#include <unistd.h>

namespace tq6::cli {

namespace {

// flash FILE.hex: the boot-loader dialogue on a terminal, with the same checks as the window.
class FlashCommand : public Command {
public:
    const char* name() const override { return "flash"; }
    const char* argument() const override { return "FILE.hex"; }
    const char* summary() const override {
        return "Programs the Intel HEX file through the controller's boot loader and verifies "
               "it.";
    }
    bool choosesRadios() const override { return false; }
    std::optional<int> prepare(Invocation& call) override {
        HexImage check;
        const HexLoadResult loaded = check.LoadFile(call.file.toStdString());
        if (loaded.ok())
            return std::nullopt;
        Print(stderr, "tq6config: " + QString::fromStdString(loaded.message) +
                          "\nNothing was sent to the controller.\n");
        return kInvalid;
    }
    // The boot loader does not answer polls; the program must be pressed first.
    bool needsAnswer() const override { return false; }
    // An update that the line cannot carry is refused without waiting for the line.
    bool canStartOn(const DeviceLink& link) const override {
        return link.isOpen() || !link.canChangeSpeed();
    }
    int run(Station& station, const Invocation& call) override {
        ConsoleUpload upload(station.firmware(), stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
        // The upload stops between two boot-loader commands, never inside a page's dialogue.
        QObject::connect(call.interruption, &Interruption::interrupted,
                         [&upload] { upload.Cancel(); });
        const ConsoleUpload::Outcome outcome = upload.Run(call.file.toStdString());
        if (call.interrupted()) {
            Print(stderr, "tq6config: " + call.stopped() + ": " +
                              QString::fromStdString(upload.Progress()) + ".\n");
            return kInterrupted;
        }
        switch (outcome) {
        case ConsoleUpload::Outcome::Complete:
            return kOk;
        case ConsoleUpload::Outcome::NoLink:
        case ConsoleUpload::Outcome::LineCannotUpdate:
            return kLink;
        case ConsoleUpload::Outcome::FileRefused:
            return kInvalid;
        case ConsoleUpload::Outcome::VerifyFailed:
            return kVerifyFailed;
        case ConsoleUpload::Outcome::Refused:
        case ConsoleUpload::Outcome::Cancelled:
            return kRefused;
        }
        return kFailure;
    }
};

} // namespace

std::unique_ptr<Command> MakeFlashCommand() {
    return std::make_unique<FlashCommand>();
}

} // namespace tq6::cli
