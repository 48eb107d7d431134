#include "Cli.h"

#include "CliOutput.h"
#include "Command.h"
#include "DeviceLink.h"
#include "IniFile.h"
#include "Interruption.h"
#include "NetworkAddress.h"
#include "SimulatorProcess.h"
#include "Station.h"
#include "TerminalText.h"

#include <QCoreApplication>
#include <algorithm>
#include <unistd.h>

namespace tq6::cli {

namespace {

// Ticks to wait for the controller to answer a poll: the five connecting polls and two more.
constexpr int kLinkTicks = 120;

Command* Find(const QString& word) {
    for (const auto& c : Commands())
        if (word == QLatin1String(c->name()))
            return c.get();
    return nullptr;
}

QString ExitCodesText() {
    return QStringLiteral(
        "Exit status: 0 done (diff: no differences); 1 other failure (a file that cannot be "
        "written); 2 usage; 3 no port, no answer from the controller (--resume: no boot loader "
        "answered), or a port that cannot carry a firmware update (tcp://); 4 the backup, HEX or "
        "settings file refused, nothing "
        "sent; 5 the controller did not confirm or refused; 6 the flash read back differs; 7 "
        "diff found differences, or verify found the flash differing from the file; 8 stopped by "
        "SIGINT, SIGTERM or SIGHUP at a safe point (what "
        "was done is printed); 9 the controller's replies did not agree over repeated reads, no "
        "file written.\n");
}

// The options every subcommand shares, and the parser that reads them.
struct SharedOptions {
    QCommandLineOption help{{"h", "help"}, "Shows this help."};
    QCommandLineOption port{"port",
                            "The controller's serial port, or a port reached through ser2net: "
                            "tcp://HOST:PORT or rfc2217://HOST:PORT.",
                            "path"};
    QCommandLineOption simulate{"simulate",
                                "Uses the simulated controller (tq6-sim) instead of a port."};
    QCommandLineOption radio{
        "radio", "Only radio <n> (1 to 4); may be given more than once. All four by default.", "n"};
};

// Opens the line the command line names: a port, or a simulator started for the purpose. An
// exit status when it cannot be used; the command runs once it can.
std::optional<int> OpenStation(Station& station, SimulatorProcess& simulator,
                               const QCommandLineParser& parser, const SharedOptions& o,
                               const Command& command, const Invocation& call, QString* device) {
    *device = parser.value(o.port);
    if (parser.isSet(o.simulate)) {
        QString error;
        *device = simulator.start(SimulatorProcess::demoArguments(), &error);
        if (device->isEmpty()) {
            Print(stderr, "tq6config: " + error + "\n");
            return kLink;
        }
    }
    if (call.interrupted()) {
        Print(stderr, "tq6config: " + call.stopped() + " before the port was opened.\n");
        return kInterrupted;
    }
    DeviceLink& link = station.link();
    if (!link.open(*device)) {
        Print(stderr, "tq6config: " + link.portProblem() + "\n");
        return kLink;
    }
    // A network port connects in the background; an address nobody answers at is named with
    // its reason, like a device that cannot be opened. The link's ticks bound the wait.
    while (link.isPending() && !command.canStartOn(link) && !call.interrupted())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (call.interrupted()) {
        link.close();
        Print(stderr, "tq6config: " + call.stopped() + " before the port answered.\n");
        return kInterrupted;
    }
    if (!command.canStartOn(link)) {
        Print(stderr, "tq6config: " + link.portProblem() + "\n");
        return kLink;
    }
    // Said at once, in this command's words; the command ends within the tick.
    QObject::connect(&link, &DeviceLink::portLost, [](const QString& lost, const QString& reason) {
        Print(stderr, "\ntq6config: lost the port " + lost + ": " + reason + ".\n");
    });
    return std::nullopt;
}

// Waits for the controller to answer the link's polls.
std::optional<int> AwaitController(Station& station, const Invocation& call,
                                   const QString& device) {
    bool lost = false;
    const QMetaObject::Connection watch =
        QObject::connect(&station.link(), &DeviceLink::portLost, [&lost] { lost = true; });
    const bool up = station.awaitLink(kLinkTicks);
    QObject::disconnect(watch);
    if (up)
        return std::nullopt;
    if (call.interrupted()) {
        Print(stderr, "tq6config: " + call.stopped() +
                          " before the controller answered; nothing was read or written.\n");
        return kInterrupted;
    }
    if (lost) {
        Print(stderr, "tq6config: nothing was read or written.\n");
        return kLink;
    }
    Print(stderr, "tq6config: no answer from the controller on " + device + "\n");
    return kLink;
}

} // namespace

QString Invocation::stopped() const {
    return "stopped by " + interruption->signalName();
}

bool Invocation::interrupted() const {
    return interruption && interruption->requested();
}

bool Command::canStartOn(const DeviceLink& link) const {
    return link.isOpen();
}

const std::vector<std::unique_ptr<Command>>& Commands() {
    static const std::vector<std::unique_ptr<Command>> commands = [] {
        std::vector<std::unique_ptr<Command>> c;
        c.push_back(MakeShowCommand());
        c.push_back(MakeBackupCommand());
        c.push_back(MakeDiffCommand());
        c.push_back(MakeRestoreCommand());
        c.push_back(MakeFlashCommand());
        c.push_back(MakeVerifyCommand());
        return c;
    }();
    return commands;
}

// ---------------------------------------------------------------- output

void PrintRaw(std::FILE* f, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f);
}

void Print(std::FILE* f, const QString& text) {
    const bool opens = text.startsWith('\r');
    const bool closes = text.size() > 1 && text.endsWith('\r');
    const QString body = text.mid(opens ? 1 : 0, text.size() - (opens ? 1 : 0) - (closes ? 1 : 0));
    PrintRaw(f, (opens ? "\r" : "") + TerminalSafe(body, LineBreaks::Keep) + (closes ? "\r" : ""));
}

void ShowSectionProgress(Station& station, const QString& name) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QObject::connect(
        &station, &Station::sectionDone,
        [terminal, name](bool writing, int done, int total, int radio, BackupSection section) {
            if (writing) {
                if (terminal)
                    Print(stderr, "\r" + QString(78, ' ') + "\r");
                Print(stdout, "written and confirmed: " + DescribeItem(radio, section) + "\n");
            }
            if (!terminal)
                return;
            Print(stderr, QStringLiteral("\r%1: %2 of %3 sections (%4)")
                                  .arg(writing             ? name
                                       : name == "restore" ? QString("reading")
                                                           : name)
                                  .arg(done)
                                  .arg(total)
                                  .arg(DescribeItem(radio, section))
                                  .leftJustified(78) +
                              (done == total ? "\n" : ""));
        });
}

std::optional<int> LoadBackupFile(Invocation& call, StationBackup& into) {
    const FileContents in = ReadWholeFile(call.file, kMaxBackupFileSize);
    if (!in.ok()) {
        Print(stderr, "tq6config: " + in.reason + "\nNothing was sent to the controller.\n");
        return kInvalid;
    }
    const BackupParseResult parsed = BackupFromJson(in.data);
    if (!parsed.backup) {
        Print(stderr, "tq6config: " + call.file + ": " + QString::fromStdString(parsed.error) +
                          "\nNothing was sent to the controller.\n");
        return kInvalid;
    }
    into = *parsed.backup;
    if (call.radiosChosen) {
        for (const int r : call.radios) {
            const bool present = std::any_of(into.radios.begin(), into.radios.end(),
                                             [r](const RadioBackup& b) { return b.radio == r; });
            if (!present) {
                Print(stderr, QStringLiteral("tq6config: %1 holds no radio %2\nNothing was sent "
                                             "to the controller.\n")
                                  .arg(call.file)
                                  .arg(r));
                return kInvalid;
            }
        }
        return std::nullopt;
    }
    call.radios.clear();
    for (const RadioBackup& b : into.radios)
        call.radios.push_back(b.radio);
    return std::nullopt;
}

int ReadFailed(const StationReport& report, const Invocation& call, const QString& what) {
    using Ending = StationReport::Ending;
    if (report.ending == Ending::PortLost) {
        Print(stderr, "tq6config: " + what + ".\n");
        return kLink;
    }
    // Stopped, or a signal after the last section: no file, and nothing half shown.
    if (call.interrupted()) {
        Print(stderr, "\ntq6config: " + call.stopped() + "; " + what + ".\n");
        return kInterrupted;
    }
    Print(stderr, "\ntq6config: " + report.failure + "\n");
    return report.ending == Ending::Unreliable ? kUnreliable : kLink;
}

// ---------------------------------------------------------------- the runner

bool IsSubcommand(const QString& word) {
    return Find(word) != nullptr;
}

QString SubcommandsHelp() {
    QString text = QStringLiteral("Subcommands (they need no display; 'tq6config <subcommand> "
                                  "--help' tells more):\n");
    for (const auto& c : Commands()) {
        const QString call =
            QString::fromLatin1(c->name()) +
            (c->argument() ? QLatin1Char(' ') + QLatin1String(c->argument()) : QString());
        text += "  " + call.leftJustified(18) + ' ' + QString::fromLatin1(c->summary()) + '\n';
    }
    return text;
}

QString SubcommandNames() {
    QStringList names;
    for (const auto& c : Commands())
        names << QString::fromLatin1(c->name());
    const QString last = names.takeLast();
    return names.join(", ") + " and " + last;
}

int Run(const QStringList& arguments) {
    Command* found = Find(arguments.value(1));
    if (!found)
        return kUsage;
    Command& command = *found;
    const QString name = QString::fromLatin1(command.name());

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(command.summary()));
    const SharedOptions o;
    parser.addOption(o.help);
    parser.addOption(o.port);
    parser.addOption(o.simulate);
    if (command.choosesRadios())
        parser.addOption(o.radio);
    command.addOptions(parser);
    if (command.argument())
        parser.addPositionalArgument(QString::fromLatin1(command.argument()), "");

    const QString usage = "Usage: tq6config " + name + " [options]" +
                          (command.argument() ? QString(" ") + command.argument() : QString()) +
                          "\n";
    const auto usageError = [&](const QString& text) {
        Print(stderr, "tq6config " + name + ": " + text + "\n" + usage + "Try 'tq6config " + name +
                          " --help'.\n");
        return kUsage;
    };

    QStringList args = arguments;
    args.removeAt(1);
    if (!parser.parse(args))
        return usageError(parser.errorText());
    if (parser.isSet(o.help)) {
        QString options = parser.helpText();
        options = options.mid(options.indexOf("Options:"));
        options = options.left(options.indexOf("Arguments:"));
        Print(stdout, usage + "\n" + QString::fromLatin1(command.summary()) + "\n\n" + options +
                          "\nOne of --port and --simulate is needed.\n" + ExitCodesText());
        return kOk;
    }
    const QStringList positional = parser.positionalArguments();
    if (command.argument() && positional.size() != 1)
        return usageError(QStringLiteral("needs %1").arg(QLatin1String(command.argument())));
    if (!command.argument() && !positional.isEmpty())
        return usageError("unexpected argument '" + positional.first() + "'");
    if (parser.isSet(o.port) == parser.isSet(o.simulate))
        return usageError("give either --port PATH or --simulate");
    if (const std::string p = parser.value(o.port).toStdString(); LooksLikeNetworkAddress(p)) {
        std::string error;
        if (!ParseNetworkAddress(p, &error))
            return usageError("--port: " + QString::fromStdString(error));
    }

    Invocation call;
    call.name = name;
    call.file = positional.value(0);
    call.parser = &parser;
    call.radiosChosen = command.choosesRadios() && parser.isSet(o.radio);
    for (const QString& value : call.radiosChosen ? parser.values(o.radio) : QStringList()) {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < 1 || n > kRadioCount)
            return usageError("--radio takes 1 to 4, not '" + value + "'");
        if (std::find(call.radios.begin(), call.radios.end(), n) == call.radios.end())
            call.radios.push_back(n);
    }
    std::sort(call.radios.begin(), call.radios.end());
    if (call.radios.empty())
        call.radios = {1, 2, 3, 4};

    // From here on Ctrl+C, kill and a closed terminal stop the work at a safe point, say what
    // was done and close the port (its lock file goes with it): exit status 8.
    Interruption interruption;
    call.interruption = &interruption;

    // Everything that can be checked without the controller is checked first: nothing goes
    // out for a file that would be refused.
    if (const auto refused = command.prepare(call))
        return *refused;

    SimulatorProcess simulator;
    Station station({[] { return QStringList(); }, {}});
    QString device;
    if (const auto failed = OpenStation(station, simulator, parser, o, command, call, &device))
        return *failed;
    if (command.needsAnswer()) {
        // A write finishes and confirms the section in flight first; a second signal gives it
        // up. A read stops at once.
        QObject::connect(&interruption, &Interruption::interrupted,
                         [&station, name](int, int count) {
                             if (count == 1 && name == "restore")
                                 Print(stderr, "\ntq6config: stopping once the section in "
                                               "flight is confirmed (again to give it up).\n");
                             if (count == 1)
                                 station.requestStop();
                             else
                                 station.stopNow();
                         });
        if (const auto failed = AwaitController(station, call, device))
            return *failed;
    }
    return command.run(station, call);
}

} // namespace tq6::cli
