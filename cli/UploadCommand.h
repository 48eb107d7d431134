#pragma once

#include "Command.h"
#include "UploadResult.h"

namespace tq6::cli {

// What flash and verify share: the HEX file checked before anything is sent, the boot
// loader entered (or resumed), the outcome turned into an exit status, and after an upload
// that stopped inside the boot loader, how to finish it.
class UploadCommand : public Command {
public:
    const char* argument() const override { return "FILE.hex"; }
    bool choosesRadios() const override { return false; }
    std::vector<QCommandLineOption> options() const override;
    std::optional<int> prepare(Invocation& call) override;
    // The boot loader does not answer polls; the program must be pressed first.
    bool needsAnswer() const override { return false; }
    // An update that the line cannot carry is refused without waiting for the line.
    bool canStartOn(const DeviceLink& link) const override;
    int run(Station& station, const Invocation& call) override;

protected:
    virtual bool verifyOnly() const = 0;
    // The exit status for a flash that differs from the file.
    virtual int differs() const = 0;
};

} // namespace tq6::cli
