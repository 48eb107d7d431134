#pragma once

#include <QStringList>

namespace tq6::cli {

// Exit statuses of the subcommands, for scripts.
enum Exit : int {
    kOk = 0,
    kFailure = 1,      // anything else: a backup file that cannot be written, ...
    kUsage = 2,        // the command line itself
    kLink = 3,         // no port, no answer from the controller, the line lost, no prompt
    kInvalid = 4,      // the backup, HEX or settings file refused before anything was sent
    kRefused = 5,      // the controller did not confirm a section, or refused a command
    kVerifyFailed = 6, // the flash read back differs from the file
    kDiffers = 7,      // diff: the controller and the file differ
    kInterrupted = 8,  // stopped by SIGINT, SIGTERM or SIGHUP at a safe point
    kUnreliable = 9,   // a section's replies did not agree over repeated reads: no file written
};

// show, backup, diff, restore, flash, verify
bool IsSubcommand(const QString& word);
// The subcommands with a line each, for the program's --help.
QString SubcommandsHelp();
// "show, backup, diff, restore, flash and verify"
QString SubcommandNames();

// Runs `tq6config <subcommand> ...` (arguments as the program got them, the program first)
// under a core application: no display is needed. Returns the exit status.
int Run(const QStringList& arguments);

} // namespace tq6::cli
