#pragma once

#include <QCommandLineParser>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tq6 {
class DeviceLink;
class Interruption;
class Station;
} // namespace tq6

namespace tq6::cli {

// What every subcommand gets once the shared options are read: the positional argument, the
// radios chosen (1 to 4, ascending; all four when none were named) and the signal handling.
struct Invocation {
    QString name;
    // The command writes to the controller (reading it first where it compares).
    bool writes = false;
    QString file;
    std::vector<int> radios;
    bool radiosChosen = false;
    const QCommandLineParser* parser = nullptr;
    Interruption* interruption = nullptr;
    // "stopped by SIGINT"
    QString stopped() const;
    bool interrupted() const;
};

// One subcommand. The shared runner parses the command line, calls prepare() (the checks that
// need no controller: nothing is sent for a file that would be refused), opens the station
// (--port or --simulate), waits for the controller to answer where needsAnswer(), then calls
// run(). Each returns an exit status (Cli.h).
class Command {
public:
    virtual ~Command() = default;
    virtual const char* name() const = 0;
    // The positional argument ("FILE"), or nullptr.
    virtual const char* argument() const { return nullptr; }
    // Whether the argument may be left out. Given, the command works on the file alone, with
    // no port: prepare() does the whole work and its status ends the run.
    virtual bool argumentOptional() const { return false; }
    virtual const char* summary() const = 0;
    virtual bool choosesRadios() const { return true; }
    // What it does to the controller. A command that does not say it only reads is taken to
    // write: a signal then lets the section in flight be confirmed first.
    enum class Effect { Reads, Writes };
    virtual Effect effect() const { return Effect::Writes; }
    // Its own options, after the shared ones; the help lists them in this order.
    virtual std::vector<QCommandLineOption> options() const { return {}; }
    // An exit status to end with before anything is opened, or nothing to go on.
    virtual std::optional<int> prepare(Invocation& call) {
        (void)call;
        return std::nullopt;
    }
    // Whether the controller must answer the link's polls before run().
    virtual bool needsAnswer() const { return true; }
    // Whether the line, opened or still connecting, is one run() can start on.
    virtual bool canStartOn(const DeviceLink& link) const;
    virtual int run(Station& station, const Invocation& call) = 0;
};

// The subcommands, in the order the help lists them.
const std::vector<std::unique_ptr<Command>>& Commands();

std::unique_ptr<Command> MakeShowCommand();
std::unique_ptr<Command> MakeBackupCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakeRestoreCommand();
std::unique_ptr<Command> MakeFlashCommand();
std::unique_ptr<Command> MakeVerifyCommand();

} // namespace tq6::cli
