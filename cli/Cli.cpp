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
    PrintRaw(f, (opens ? "\r" : "") + TerminalSafe(body, LineBreaks::Keep, Backslashes::Keep) +
                    (closes ? "\r" : ""));
}

void ShowSectionProgress(Station& station, const Invocation& call) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const QString name = call.name;
    const QString reading = call.writes ? QStringLiteral("reading") : name;
    QObject::connect(&station, &Station::sectionDone,
                     [terminal, name, reading](bool writing, int done, int total, int radio,
                                               BackupSection section) {
                         if (writing) {
                             if (terminal)
                                 Print(stderr, "\r" + QString(78, ' ') + "\r");
                             Print(stdout,
                                   "written and confirmed: " + DescribeItem(radio, section) + "\n");
                         }
                         if (!terminal)
                             return;
                         Print(stderr, QStringLiteral("\r%1: %2 of %3 sections (%4)")
                                               .arg(writing ? name : reading)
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

namespace {

// The options `command` takes, the shared ones first, in the order the help lists them.
std::vector<QCommandLineOption> OptionsOf(const Command& command, const SharedOptions& o) {
    std::vector<QCommandLineOption> options{o.help, o.port, o.simulate};
    if (command.choosesRadios())
        options.push_back(o.radio);
    for (const QCommandLineOption& own : command.options())
        options.push_back(own);
    return options;
}

// One option's lines: its names in a column `width` wide, its description wrapped to end by
// the 79th column, as Qt lays out the options of its own help.
QString OptionLines(const QString& names, int width, const QString& description) {
    const qsizetype max = 79 - (2 + width + 1);
    QString text;
    qsizetype nameAt = 0;
    const auto nextNames = [&] {
        const QString part = names.mid(nameAt, width);
        nameAt += part.size();
        return part;
    };
    qsizetype lineStart = 0, lastBreakable = -1, x = 0;
    const qsizetype length = description.size();
    for (qsizetype i = 0; i < length; ++i) {
        ++x;
        const QChar c = description.at(i);
        if (c.isSpace())
            lastBreakable = i;
        qsizetype breakAt = -1, nextStart = -1;
        if (x > max && lastBreakable != -1) {
            breakAt = lastBreakable;
            nextStart = lastBreakable + 1;
        } else if ((x > max - 1 && lastBreakable == -1) || i == length - 1) {
            breakAt = i + 1;
            nextStart = breakAt;
        } else if (c == '\n') {
            breakAt = i;
            nextStart = i + 1;
        }
        if (breakAt == -1)
            continue;
        text += "  " + nextNames().leftJustified(width) + ' ' +
                description.mid(lineStart, breakAt - lineStart) + '\n';
        x = 0;
        lastBreakable = -1;
        lineStart = nextStart;
        if (lineStart < length && description.at(lineStart).isSpace())
            ++lineStart; // no line starts with a blank
        i = lineStart;
    }
    while (nameAt < names.size())
        text += "  " + nextNames() + '\n';
    return text;
}

// The help's list of options.
QString OptionsHelp(const std::vector<QCommandLineOption>& options) {
    QStringList names;
    qsizetype longest = 0;
    for (const QCommandLineOption& option : options) {
        QStringList spelled;
        for (const QString& name : option.names())
            spelled << (name.size() == 1 ? "-" : "--") + name;
        QString line = spelled.join(", ");
        if (!option.valueName().isEmpty())
            line += " <" + option.valueName() + '>';
        longest = std::max(longest, line.size());
        names << line;
    }
    const int width = int(std::min<qsizetype>(50, longest + 1));
    QString text = "Options:\n";
    for (std::size_t i = 0; i < options.size(); ++i)
        text += OptionLines(names[qsizetype(i)], width, options[i].description());
    return text;
}

// The radios --radio names, ascending and each once; all four when none is named. The
// value that is no radio, if one is not.
std::optional<QString> ReadRadios(const QStringList& values, std::vector<int>& radios) {
    for (const QString& value : values) {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < 1 || n > kRadioCount)
            return value;
        if (std::find(radios.begin(), radios.end(), n) == radios.end())
            radios.push_back(n);
    }
    std::sort(radios.begin(), radios.end());
    if (radios.empty())
        radios = {1, 2, 3, 4};
    return std::nullopt;
}

// Reads the command line of `command` into `call`. An exit status when the run ends here: the
// help was asked for, or the command line is wrong.
std::optional<int> ReadCommandLine(const Command& command, const QStringList& arguments,
                                   QCommandLineParser& parser, const SharedOptions& o,
                                   Invocation& call) {
    const QString name = QString::fromLatin1(command.name());
    const std::vector<QCommandLineOption> options = OptionsOf(command, o);
    for (const QCommandLineOption& option : options)
        parser.addOption(option);
    const bool optional = command.argumentOptional();
    if (command.argument())
        parser.addPositionalArgument(QString::fromLatin1(command.argument()), "");

    const QString usage = "Usage: tq6config " + name + " [options]" +
                          (!command.argument() ? QString()
                           : optional          ? QString(" [") + command.argument() + ']'
                                               : QString(" ") + command.argument()) +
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
        const QString needed =
            optional ? QStringLiteral("\nOne of --port and --simulate is needed, unless %1 is "
                                      "given.\n")
                           .arg(QLatin1String(command.argument()))
                     : QStringLiteral("\nOne of --port and --simulate is needed.\n");
        Print(stdout, usage + "\n" + QString::fromLatin1(command.summary()) + "\n\n" +
                          OptionsHelp(options) + (command.argument() ? "\n" : "") + needed +
                          ExitCodesText());
        return kOk;
    }
    const QStringList positional = parser.positionalArguments();
    const bool fileAlone = optional && positional.size() == 1;
    if (command.argument() && (optional ? positional.size() > 1 : positional.size() != 1))
        return usageError(QStringLiteral("needs %1").arg(QLatin1String(command.argument())));
    if (!command.argument() && !positional.isEmpty())
        return usageError("unexpected argument '" + positional.first() + "'");
    if (fileAlone && (parser.isSet(o.port) || parser.isSet(o.simulate)))
        return usageError(QStringLiteral("reads %1 alone; --port and --simulate are not for it")
                              .arg(QLatin1String(command.argument())));
    if (!fileAlone && parser.isSet(o.port) == parser.isSet(o.simulate))
        return usageError("give either --port PATH or --simulate");
    if (const std::string p = parser.value(o.port).toStdString(); LooksLikeNetworkAddress(p)) {
        std::string error;
        if (!ParseNetworkAddress(p, &error))
            return usageError("--port: " + QString::fromStdString(error));
    }

    call.name = name;
    call.writes = command.effect() == Command::Effect::Writes;
    call.file = positional.value(0);
    call.parser = &parser;
    call.radiosChosen = command.choosesRadios() && parser.isSet(o.radio);
    if (const auto wrong =
            ReadRadios(call.radiosChosen ? parser.values(o.radio) : QStringList(), call.radios))
        return usageError("--radio takes 1 to 4, not '" + *wrong + "'");
    return std::nullopt;
}

// A signal stops the work at a safe point: a write once the section in flight is confirmed (a
// second signal gives that up), a read at once.
void StopOnSignal(Interruption& interruption, Station& station, const Invocation& call) {
    QObject::connect(&interruption, &Interruption::interrupted,
                     [&station, writes = call.writes](int, int count) {
                         if (count == 1 && writes)
                             Print(stderr, "\ntq6config: stopping once the section in "
                                           "flight is confirmed (again to give it up).\n");
                         if (count == 1)
                             station.requestStop();
                         else
                             station.stopNow();
                     });
}

} // namespace

int Run(const QStringList& arguments) {
    Command* found = Find(arguments.value(1));
    if (!found)
        return kUsage;
    Command& command = *found;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(command.summary()));
    const SharedOptions o;
    Invocation call;
    if (const auto ended = ReadCommandLine(command, arguments, parser, o, call))
        return *ended;

    // From here on Ctrl+C, kill and a closed terminal stop the work at a safe point, say what
    // was done and close the port (its lock file goes with it): exit status 8.
    Interruption interruption;
    call.interruption = &interruption;

    // Everything that can be checked without the controller is checked first: nothing goes
    // out for a file that would be refused.
    if (const auto refused = command.prepare(call))
        return *refused;
    // A command whose file may stand alone has done its whole work on it in prepare().
    if (command.argumentOptional() && !call.file.isEmpty())
        return kOk;

    SimulatorProcess simulator;
    Station station({[] { return QStringList(); }, {}});
    // The status polls go to the first radio asked about, as every other frame of the command
    // does: a command for radio 3 addresses no other radio.
    station.setRadioIndex(call.radios.front() - 1);
    QString device;
    if (const auto failed = OpenStation(station, simulator, parser, o, command, call, &device))
        return *failed;
    if (command.needsAnswer()) {
        StopOnSignal(interruption, station, call);
        if (const auto failed = AwaitController(station, call, device))
            return *failed;
    }
    return command.run(station, call);
}

} // namespace tq6::cli
