/*
 * Implements the show and backup commands, which read the chosen radios' configuration through
 * `Station::backup` and either print it or write it as a JSON backup. Show can also work from a
 * backup FILE with no controller: its `prepare` reads the relay names, loads the file, prints the
 * chosen radios and returns `kOk` instead of `std::nullopt`. Printing uses the JSON document or
 * `DescribeBackup` with the relay names read in `prepare`, so `relayNames_` is shared state
 * between `prepare` and `print`. Backup writes FILE only after a read that `ReadFailed` does not
 * reject and that `CheckBackup` accepts.
 */
#include "Cli.h"
#include "CliOutput.h"
#include "Command.h"
#include "IniFile.h"
#include "Settings.h"
#include "TerminalText.h"

#include <QCoreApplication>
#include <algorithm>

namespace tq6::cli {

namespace {

// show [FILE]: the configuration of the chosen radios, readably or as a backup document; of the
// controller, or of a backup file with no port.
class ShowCommand : public Command {
public:
    const char* name() const override { return "show"; }
    const char* argument() const override { return "FILE"; }
    // FILE may be left out; an empty `call.file` makes `prepare` return `std::nullopt` and leaves
    // the reading to `run`.
    bool argumentOptional() const override { return true; }
    const char* summary() const override {
        return "Prints the configuration of the chosen radios, or of the backup FILE without "
               "a controller.";
    }
    Effect effect() const override { return Effect::Reads; }
    std::vector<QCommandLineOption> options() const override { return {json_, settings_}; }
    // Relay names are read before the FILE is looked at, so a settings file that cannot be read
    // refuses the command even when only a backup file would be shown.
    std::optional<int> prepare(Invocation& call) override {
        if (const auto refused = readRelayNames(call))
            return refused;
        if (call.file.isEmpty())
            return std::nullopt;
        // The file alone: read and checked as a restore reads it, printed as a controller's is.
        StationBackup file;
        if (const auto refused = LoadBackupFile(call, file))
            return refused;
        // Keeps the file's firmware version but only the radios whose number is in `call.radios`,
        // in the file's order; e.g. a file holding radios 1, 2 and 3 with radio 2 chosen prints
        // radio 2 alone.
        StationBackup chosen{file.firmwareVersion, {}};
        for (const RadioBackup& r : file.radios)
            if (std::find(call.radios.begin(), call.radios.end(), r.radio) != call.radios.end())
                chosen.radios.push_back(r);
        print(chosen, call);
        return kOk;
    }
    int run(Station& station, const Invocation& call) override {
        // Progress is hooked up before `backup` starts so each section read can be reported.
        ShowSectionProgress(station, call);
        const StationReport report = station.backup(call.radios);
        // An incomplete read and an interrupted one both go through `ReadFailed`, whose status is
        // returned and nothing is printed.
        if (!report.read || call.interrupted())
            return ReadFailed(report, call, "nothing was shown");
        print(*report.read, call);
        return kOk;
    }

private:
    // With --json the output is the same document `BackupToJson` writes for backup, passed through
    // `JsonTerminalSafe`; otherwise the readable description keeps its line breaks and backslashes
    // while `TerminalSafe` handles the rest.
    void print(const StationBackup& backup, const Invocation& call) const {
        if (call.parser->isSet(json_))
            PrintRaw(stdout, JsonTerminalSafe(QString::fromUtf8(BackupToJson(backup))));
        else
            Print(stdout,
                  QString::fromStdString(TerminalSafe(DescribeBackup(backup, relayNames_),
                                                      LineBreaks::Keep, Backslashes::Keep)));
    }
    // With --json the settings file is not read at all, because the relay names are used only by
    // the readable description; `relayNames_` then stays as constructed.
    std::optional<int> readRelayNames(const Invocation& call) {
        if (call.parser->isSet(json_))
            return std::nullopt;
        QString problem;
        // The settings path comes from --settings, resolved against the program's own path when
        // the option gives none.
        relayNames_ = ReadRelayNames(ResolveSettingsPath(call.parser->value(settings_),
                                                         QCoreApplication::applicationFilePath()),
                                     &problem);
        // An empty `problem` is the only sign of success; `relayNames_` has already been assigned
        // either way.
        if (problem.isEmpty())
            return std::nullopt;
        Print(stderr, "tq6config: the relay names cannot be read: " + problem +
                          "\nNothing was sent to the controller.\n");
        // `kInvalid` is returned before anything reaches the controller, as the message says.
        return kInvalid;
    }

    const QCommandLineOption json_{"json", "Prints the configuration as a JSON backup document."};
    const QCommandLineOption settings_{
        "settings", "The settings file with the relay names to show (the window's by default).",
        "file"};
    // Written by `readRelayNames` in `prepare` and read by `print`.
    RelayNames relayNames_;
};

// backup FILE: every section of the chosen radios, written only when the whole read agrees and
// the file would restore as it is.
class BackupCommand : public Command {
public:
    const char* name() const override { return "backup"; }
    Effect effect() const override { return Effect::Reads; }
    const char* argument() const override { return "FILE"; }
    const char* summary() const override {
        return "Reads every section of the chosen radios and writes them to FILE as a JSON "
               "backup.";
    }
    int run(Station& station, const Invocation& call) override {
        ShowSectionProgress(station, call);
        const StationReport report = station.backup(call.radios);
        if (!report.read || call.interrupted()) {
            // Any failed or interrupted read returns `ReadFailed`'s status; only `kUnreliable`
            // gets the extra hint about a noisy line.
            const int status = ReadFailed(report, call, "the backup was not written");
            if (status == kUnreliable)
                Print(stderr, "No file was written: a backup holds only values the controller "
                              "reported the same twice. The line may be noisy; try again.\n");
            return status;
        }
        // Only a file its own restore takes is written.
        if (const std::string problem = CheckBackup(*report.read); !problem.empty()) {
            Print(stderr, "tq6config: the configuration read would not restore as it is (" +
                              QString::fromStdString(problem) + "); no file was written\n");
            return kFailure;
        }
        // `ReplaceFileContents` returns a reason only when writing failed; no reason means FILE
        // now holds the JSON.
        if (const auto reason = ReplaceFileContents(call.file, BackupToJson(*report.read))) {
            Print(stderr, "tq6config: cannot write " + call.file + ": " + *reason + "\n");
            return kFailure;
        }
        // The chosen radio numbers are joined for the message; e.g. radios 1 and 3 give "Backup of
        // radio 1, 3 written to FILE".
        QStringList numbers;
        for (const int r : call.radios)
            numbers << QString::number(r);
        Print(stdout, "Backup of radio " + numbers.join(", ") + " written to " + call.file + "\n");
        return kOk;
    }
};

} // namespace

// Both factories hand out a new command object on each call.
std::unique_ptr<Command> MakeShowCommand() {
    return std::make_unique<ShowCommand>();
}

std::unique_ptr<Command> MakeBackupCommand() {
    return std::make_unique<BackupCommand>();
}

} // namespace tq6::cli
