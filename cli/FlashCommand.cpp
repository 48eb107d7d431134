/*
 * Implements the flash subcommand and the parts of UploadCommand it shares. prepare() loads the
 * HEX file into a throwaway HexImage, so a bad file ends with kInvalid before the port is opened.
 * run() drives a ConsoleUpload over the station's firmware update and cancels it on a signal. An
 * interrupted run then reports how far the upload came and ends with kInterrupted; otherwise
 * ExitStatus maps the outcome. In both cases, an upload left resumable gets the advice to rerun
 * with --resume.
 */
#include "Cli.h"
#include "CliOutput.h"
#include "ConsoleUpload.h"
#include "DeviceLink.h"
#include "HexImage.h"
#include "Interruption.h"
#include "Station.h"
#include "UploadCommand.h"
#include "UploadEngine.h"

#include <unistd.h>

namespace tq6::cli {

namespace {

// A function-local static gives options() and run() one shared definition of the option.
const QCommandLineOption& ResumeOption() {
    static const QCommandLineOption option{
        "resume", "The boot loader is still listening after an update that did not finish: "
                  "start at once, without waiting for the Program button."};
    return option;
}

// How to finish an upload that stopped inside the boot loader, in this command's own words.
void AdviseResume(const Invocation& call) {
    const QString port = call.parser->value(QStringLiteral("port"));
    QString how = QString::fromLatin1(texts::kResumeAdvice);
    // The rerun command is spelled out only when --port was given; without it, only the general
    // advice is printed. For example, with --port /dev/ttyUSB0 and fw.hex it reads "tq6config
    // flash --resume --port /dev/ttyUSB0 fw.hex".
    if (!port.isEmpty())
        how += "\nTo finish: tq6config " + call.name + " --resume --port " + port + " " + call.file;
    Print(stderr, "tq6config: " + how + "\n");
}

// `differs` is the status the subcommand gives for a failed verification, kVerifyFailed for flash.
// Cancelled maps to kRefused here, but a cancel that came from a signal has already made run()
// return kInterrupted before this is reached.
int ExitStatus(ConsoleUpload::Outcome outcome, int differs) {
    switch (outcome) {
    case ConsoleUpload::Outcome::Complete:
        return kOk;
    case ConsoleUpload::Outcome::NoLink:
    case ConsoleUpload::Outcome::LineCannotUpdate:
    case ConsoleUpload::Outcome::NoBootLoader:
        return kLink;
    case ConsoleUpload::Outcome::FileRefused:
        return kInvalid;
    case ConsoleUpload::Outcome::VerifyFailed:
        return differs;
    case ConsoleUpload::Outcome::Refused:
    case ConsoleUpload::Outcome::Cancelled:
        return kRefused;
    }
    return kFailure;
}

// flash FILE.hex: the boot-loader dialogue on a terminal, with the same checks as the window.
class FlashCommand : public UploadCommand {
public:
    const char* name() const override { return "flash"; }
    const char* summary() const override {
        return "Programs the Intel HEX file through the controller's boot loader and verifies "
               "it.";
    }

protected:
    bool verifyOnly() const override { return false; }
    int differs() const override { return kVerifyFailed; }
};

} // namespace

std::vector<QCommandLineOption> UploadCommand::options() const {
    return {ResumeOption()};
}

std::optional<int> UploadCommand::prepare(Invocation& call) {
    HexImage check;
    const HexLoadResult loaded = check.LoadFile(call.file.toStdString());
    if (loaded.ok())
        return std::nullopt;
    Print(stderr, "tq6config: " + QString::fromStdString(loaded.message) +
                      "\nNothing was sent to the controller.\n");
    return kInvalid;
}

bool UploadCommand::canStartOn(const DeviceLink& link) const {
    // A line that is still connecting is accepted only when it cannot change speed; a line that
    // can change speed must be open before run().
    return link.isOpen() || !link.canChangeSpeed();
}

int UploadCommand::run(Station& station, const Invocation& call) {
    // Progress updates itself in place only when standard output is a terminal; when it is piped
    // or logged, the upload prints plain lines for each phase and each quarter.
    ConsoleUpload upload(station.firmware(), stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
    // The upload stops between two boot-loader commands, never inside a page's dialogue.
    QObject::connect(call.interruption, &Interruption::interrupted, [&upload] { upload.Cancel(); });
    UploadRequest request;
    request.resume = call.parser->isSet(ResumeOption());
    request.verifyOnly = verifyOnly();
    const ConsoleUpload::Outcome outcome = upload.Run(call.file.toStdString(), request);
    // This is read before the interruption check, so both paths give the resume advice when the
    // boot loader was left listening.
    const bool resumable = upload.Result() && upload.Result()->resumable();
    // This is checked before the outcome: a signal makes the run end with kInterrupted whatever
    // the upload returned, after saying how far it got.
    if (call.interrupted()) {
        Print(stderr, "tq6config: " + call.stopped() + ": " +
                          QString::fromStdString(upload.Progress()) + ".\n");
        if (resumable)
            AdviseResume(call);
        return kInterrupted;
    }
    if (resumable)
        AdviseResume(call);
    return ExitStatus(outcome, differs());
}

std::unique_ptr<Command> MakeFlashCommand() {
    return std::make_unique<FlashCommand>();
}

} // namespace tq6::cli
