#include "Cli.h"
#include "UploadCommand.h"

namespace tq6::cli {

namespace {

// verify FILE.hex: whether the controller holds the image, read back through the boot loader.
// Nothing is erased or written, and the boot loader is told to start the firmware again
// whatever the comparison found.
class VerifyCommand : public UploadCommand {
public:
    const char* name() const override { return "verify"; }
    // Only reads the flash back: nothing is erased or written.
    Effect effect() const override { return Effect::Reads; }
    const char* summary() const override {
        return "Reads back the flash the Intel HEX file covers through the controller's boot "
               "loader and compares it with the file; erases and writes nothing.";
    }

protected:
    bool verifyOnly() const override { return true; }
    // As diff: the controller and the file differ.
    int differs() const override { return kDiffers; }
};

} // namespace

std::unique_ptr<Command> MakeVerifyCommand() {
    return std::make_unique<VerifyCommand>();
}

} // namespace tq6::cli
