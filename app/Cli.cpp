/*
 * Runs the show, backup, restore and flash subcommands without a window. Run picks the subcommand
 * from the second argument and builds a parser with only that subcommand's options. It then checks
 * the arguments and every local file before the port is touched, opens the link (starting the
 * simulator if asked) and waits for it. Flash goes to ConsoleUpload; the others go to Station. An
 * Interruption made after parsing turns signals into stop requests, and it is checked after each
 * blocking step so the exit status becomes kInterrupted. Every printed line goes through Print or
 * PrintRaw, which flush at once.
 */
#include "Cli.h"

#include "Backup.h"
#include "ConsoleUpload.h"
#include "DeviceLink.h"
#include "HexImage.h"
#include "IniFile.h"
#include "Interruption.h"
#include "NetworkAddress.h"
#include "Settings.h"
#include "SimulatorProcess.h"
#include "Station.h"
#include "TerminalText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace tq6::cli {

namespace {

// Ticks to wait for the controller to answer a poll: the five connecting polls and two more.
constexpr int kLinkTicks = 120;

// One table entry per subcommand. A non-null argument means exactly one positional argument is
// required. The summary is both the parser's description and the line in SubcommandsHelp.
struct Subcommand {
    const char* name;
    const char* argument; // the positional argument, or nullptr
    const char* summary;
};
// The order here is the order of the subcommand help list and of SubcommandNames.
constexpr Subcommand kSubcommands[] = {
    {"show", nullptr, "Prints the configuration of the chosen radios."},
    {"backup", "FILE",
     "Reads every section of the chosen radios and writes them to FILE as a JSON backup."},
    {"restore", "FILE",
     "Checks the backup FILE, then writes each section of the chosen radios and reads it "
     "back; stops at the first section the controller does not confirm."},
    {"flash", "FILE.hex",
     "Programs the Intel HEX file through the controller's boot loader and verifies it."},
};

// Exact, case-sensitive match. A missing word (arguments.value(1) gives an empty string) or an
// unknown one yields nullptr.
const Subcommand* Find(const QString& word) {
    for (const Subcommand& s : kSubcommands)
        if (word == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// Converts to the local 8-bit encoding and flushes each time, so a progress line ending in a
// carriage return shows at once and stdout and stderr lines appear in the order written. Nothing
// is escaped here.
void PrintRaw(std::FILE* f, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f);
}

// Every line printed may carry text from the controller, a backup or the settings file: it
// is escaped, all but its line ends and the carriage returns that open or close a progress
// line.
void Print(std::FILE* f, const QString& text) {
    // A lone "\r" is only an opener: the size check keeps it from also counting as a closer. For
    // "\rshow: 3 of 8\r" both flags are set and the escaped body is "show: 3 of 8".
    const bool opens = text.startsWith('\r');
    const bool closes = text.size() > 1 && text.endsWith('\r');
    const QString body = text.mid(opens ? 1 : 0, text.size() - (opens ? 1 : 0) - (closes ? 1 : 0));
    PrintRaw(f, (opens ? "\r" : "") + TerminalSafe(body, LineBreaks::Keep) + (closes ? "\r" : ""));
}

// Appended to every subcommand's --help; the numbers must stay in step with the k* values Run
// returns.
QString ExitCodesText() {
    return QStringLiteral(
        "Exit status: 0 done; 1 other failure (a file that cannot be written); "
        "2 usage; 3 no port, no answer from the controller, or a port that cannot carry a "
        "firmware update (tcp://); 4 the backup, HEX or settings file refused, nothing sent; "
        "5 the controller did not confirm or refused; 6 the flash read back differs; 8 stopped "
        "by SIGINT, SIGTERM or SIGHUP at a safe point (what was done is printed); 9 the "
        "controller's replies did not agree over repeated reads, no file written.\n");
}

} // namespace

bool IsSubcommand(const QString& word) {
    return Find(word) != nullptr;
}

// Each call is padded to 18 columns before its summary; for example, "restore FILE" (12
// characters) gets six spaces. A longer call is not cut, it just pushes the summary right.
QString SubcommandsHelp() {
    QString text = QStringLiteral("Subcommands (they need no display; 'tq6config <subcommand> "
                                  "--help' tells more):\n");
    for (const Subcommand& s : kSubcommands) {
        const QString call =
            QString::fromLatin1(s.name) +
            (s.argument ? QLatin1Char(' ') + QLatin1String(s.argument) : QString());
        text += "  " + call.leftJustified(18) + ' ' + QString::fromLatin1(s.summary) + '\n';
    }
    return text;
}

// Gives "show, backup, restore and flash". The table has four entries, so takeLast always has one
// to take.
QString SubcommandNames() {
    QStringList names;
    for (const Subcommand& s : kSubcommands)
        names << QString::fromLatin1(s.name);
    const QString last = names.takeLast();
    return names.join(", ") + " and " + last;
}

// arguments[0] is the program and arguments[1] the subcommand. An unknown subcommand returns
// kUsage without printing anything.
int Run(const QStringList& arguments) {
    const Subcommand* sub = Find(arguments.value(1));
    if (!sub)
        return kUsage;
    const QString name = QString::fromLatin1(sub->name);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(sub->summary));
    const QCommandLineOption help({"h", "help"}, "Shows this help.");
    const QCommandLineOption port("port",
                                  "The controller's serial port, or a port reached through "
                                  "ser2net: tcp://HOST:PORT or rfc2217://HOST:PORT.",
                                  "path");
    const QCommandLineOption simulate("simulate",
                                      "Uses the simulated controller (tq6-sim) instead of a port.");
    const QCommandLineOption radio(
        "radio", "Only radio <n> (1 to 4); may be given more than once. All four by default.", "n");
    const QCommandLineOption json("json", "Prints the configuration as a JSON backup document.");
    const QCommandLineOption settings(
        "settings", "The settings file with the relay names to show (the window's by default).",
        "file");
    parser.addOption(help);
    parser.addOption(port);
    parser.addOption(simulate);
    // Flash is not offered --radio, so giving it there is a parse error rather than being ignored.
    if (name != "flash")
        parser.addOption(radio);
    if (name == "show") {
        parser.addOption(json);
        parser.addOption(settings);
    }
    // The empty description is harmless: the help printed below is cut to the Options section.
    if (sub->argument)
        parser.addPositionalArgument(QString::fromLatin1(sub->argument), "");

    const QString usage = "Usage: tq6config " + name + " [options]" +
                          (sub->argument ? QString(" ") + sub->argument : QString()) + "\n";
    // Prints the error, the usage line and a pointer to --help on stderr, and yields kUsage so
    // callers can return it directly.
    const auto usageError = [&](const QString& text) {
        Print(stderr, "tq6config " + name + ": " + text + "\n" + usage + "Try 'tq6config " + name +
                          " --help'.\n");
        return kUsage;
    };

    QStringList args = arguments;
    // The subcommand word is dropped so the parser sees the program name followed by options; left
    // in, it would count as a positional argument.
    args.removeAt(1);
    if (!parser.parse(args))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        // Keeps Qt's help from "Options:" up to "Arguments:". When there is no Arguments section,
        // indexOf gives -1 and left(-1) keeps the rest.
        QString options = parser.helpText();
        options = options.mid(options.indexOf("Options:"));
        options = options.left(options.indexOf("Arguments:"));
        Print(stdout, usage + "\n" + QString::fromLatin1(sub->summary) + "\n\n" + options +
                          "\nOne of --port and --simulate is needed.\n" + ExitCodesText());
        return kOk;
    }
    const QStringList positional = parser.positionalArguments();
    if (sub->argument && positional.size() != 1)
        return usageError(QStringLiteral("needs %1").arg(QLatin1String(sub->argument)));
    if (!sub->argument && !positional.isEmpty())
        return usageError("unexpected argument '" + positional.first() + "'");
    // Both set or both unset compare equal, so exactly one of the two passes.
    if (parser.isSet(port) == parser.isSet(simulate))
        return usageError("give either --port PATH or --simulate");
    // Only values that look like network addresses are parsed here. A device path is judged when
    // the link opens it.
    if (const std::string p = parser.value(port).toStdString(); LooksLikeNetworkAddress(p)) {
        std::string error;
        if (!ParseNetworkAddress(p, &error))
            return usageError("--port: " + QString::fromStdString(error));
    }

    std::vector<int> radios;
    const bool radiosChosen = name != "flash" && parser.isSet(radio);
    // Each --radio value must be a number from 1 to kRadioCount; repeats are dropped and the list
    // is sorted, so --radio 3 --radio 1 --radio 3 gives {1, 3}. With no --radio, and always for
    // flash, all four are used.
    for (const QString& value : radiosChosen ? parser.values(radio) : QStringList()) {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < 1 || n > kRadioCount)
            return usageError("--radio takes 1 to 4, not '" + value + "'");
        if (std::find(radios.begin(), radios.end(), n) == radios.end())
            radios.push_back(n);
    }
    std::sort(radios.begin(), radios.end());
    if (radios.empty())
        radios = {1, 2, 3, 4};

    // From here on Ctrl+C, kill and a closed terminal stop the work at a safe point, say what
    // was done and close the port (its lock file goes with it): exit status 8.
    Interruption interruption;
    // Built when printed, so it names the signal that actually arrived.
    const auto stopped = [&interruption] { return "stopped by " + interruption.signalName(); };

    // Everything that can be checked without the controller is checked first: nothing goes
    // out for a file that would be refused.
    const QString file = positional.value(0);
    StationBackup toRestore;
    if (name == "restore") {
        // The read is bounded by kMaxBackupFileSize; a file too large or unreadable is reported
        // with the reason ReadWholeFile gives.
        const FileContents in = ReadWholeFile(file, kMaxBackupFileSize);
        if (!in.ok()) {
            Print(stderr, "tq6config: " + in.reason + "\nNothing was sent to the controller.\n");
            return kInvalid;
        }
        const BackupParseResult parsed = BackupFromJson(in.data);
        if (!parsed.backup) {
            Print(stderr, "tq6config: " + file + ": " + QString::fromStdString(parsed.error) +
                              "\nNothing was sent to the controller.\n");
            return kInvalid;
        }
        toRestore = *parsed.backup;
        // Every radio chosen with --radio must be in the backup, checked one by one before
        // anything is sent.
        for (const int r : radiosChosen ? radios : std::vector<int>()) {
            const bool present = std::any_of(toRestore.radios.begin(), toRestore.radios.end(),
                                             [r](const RadioBackup& b) { return b.radio == r; });
            if (!present) {
                Print(stderr, QStringLiteral("tq6config: %1 holds no radio %2\nNothing was sent "
                                             "to the controller.\n")
                                  .arg(file)
                                  .arg(r));
                return kInvalid;
            }
        }
        // Without --radio, the restore covers the radios the backup holds, in the backup's order.
        if (!radiosChosen) {
            radios.clear();
            for (const RadioBackup& b : toRestore.radios)
                radios.push_back(b.radio);
        }
    }
    RelayNames relayNames;
    // Relay names only label the text listing; the JSON output does not need them, so the settings
    // file is not read for --json. An empty --settings value leaves the choice to
    // ResolveSettingsPath.
    if (name == "show" && !parser.isSet(json)) {
        QString problem;
        relayNames = ReadRelayNames(
            ResolveSettingsPath(parser.value(settings), QCoreApplication::applicationFilePath()),
            &problem);
        if (!problem.isEmpty()) {
            Print(stderr, "tq6config: the relay names cannot be read: " + problem +
                              "\nNothing was sent to the controller.\n");
            return kInvalid;
        }
    }
    if (name == "flash") {
        // The HEX file is loaded here only to check it; ConsoleUpload::Run loads it again from the
        // path.
        HexImage check;
        const HexLoadResult loaded = check.LoadFile(file.toStdString());
        if (!loaded.ok()) {
            Print(stderr, "tq6config: " + QString::fromStdString(loaded.message) +
                              "\nNothing was sent to the controller.\n");
            return kInvalid;
        }
    }

    // The line.
    SimulatorProcess simulator;
    QString device = parser.value(port);
    if (parser.isSet(simulate)) {
        QString error;
        // On success the simulator's port path replaces the empty --port value; an empty result
        // means it did not start.
        device = simulator.start(SimulatorProcess::demoArguments(), &error);
        if (device.isEmpty()) {
            Print(stderr, "tq6config: " + error + "\n");
            return kLink;
        }
    }
    if (interruption.requested()) {
        Print(stderr, "tq6config: " + stopped() + " before the port was opened.\n");
        return kInterrupted;
    }
    Station station({[] { return QStringList(); }, {}});
    DeviceLink& link = station.link();
    if (!link.open(device)) {
        Print(stderr, "tq6config: " + link.portProblem() + "\n");
        return kLink;
    }
    // A network port connects in the background; an address nobody answers at is named with
    // its reason, like a device that cannot be opened. The link's ticks bound the wait.
    // An update that the line cannot carry is refused below without waiting for it.
    const bool refusedUpdate = name == "flash" && !link.canChangeSpeed();
    while (link.isPending() && !refusedUpdate && !interruption.requested())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (interruption.requested()) {
        link.close();
        Print(stderr, "tq6config: " + stopped() + " before the port answered.\n");
        return kInterrupted;
    }
    // Still not open after the wait means the connection failed; portProblem gives the reason.
    if (!link.isOpen() && !refusedUpdate) {
        Print(stderr, "tq6config: " + link.portProblem() + "\n");
        return kLink;
    }
    // Said at once, in this command's words; the command ends within the tick.
    QObject::connect(&link, &DeviceLink::portLost, [](const QString& lost, const QString& reason) {
        Print(stderr, "\ntq6config: lost the port " + lost + ": " + reason + ".\n");
    });

    if (name == "flash") {
        // Standard output being a terminal chooses the self-updating progress line over plain
        // lines.
        ConsoleUpload upload(link, stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
        // The upload stops between two boot-loader commands, never inside a page's dialogue.
        QObject::connect(&interruption, &Interruption::interrupted, [&upload] { upload.Cancel(); });
        const ConsoleUpload::Outcome outcome = upload.Run(file.toStdString());
        // Checked before the outcome, so an upload stopped by a signal always ends with
        // kInterrupted and the progress reached.
        if (interruption.requested()) {
            Print(stderr, "tq6config: " + stopped() + ": " +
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
        // A Cancelled outcome without a signal counts as the controller refusing. Any value not
        // listed falls through to kFailure.
        case ConsoleUpload::Outcome::Refused:
        case ConsoleUpload::Outcome::Cancelled:
            return kRefused;
        }
        return kFailure;
    }

    // Restore: the section in flight is finished and confirmed first; a second signal gives
    // it up. Show and backup: the reading stops at once.
    QObject::connect(&interruption, &Interruption::interrupted, [&station, name](int, int count) {
        // The first signal asks the station to stop at its next safe point; any later one stops it
        // at once.
        if (count == 1 && name == "restore")
            Print(stderr, "\ntq6config: stopping once the section in flight is confirmed "
                          "(again to give it up).\n");
        if (count == 1)
            station.requestStop();
        else
            station.stopNow();
    });
    bool lost = false;
    // Lets a failed wait tell a lost port, already reported by the handler above, from a
    // controller that never answered.
    QObject::connect(&link, &DeviceLink::portLost, [&lost] { lost = true; });
    // When the link does not come up within kLinkTicks, the reason is chosen in this order: a
    // signal, a lost port, then silence.
    if (!station.awaitLink(kLinkTicks)) {
        if (interruption.requested()) {
            Print(stderr, "tq6config: " + stopped() +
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
    // Progress goes to stderr only when stderr is a terminal; confirmed sections always go to
    // stdout, so a redirected stdout still lists them.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QObject::connect(
        &station, &Station::sectionDone,
        [terminal, name](bool writing, int done, int total, int r, BackupSection section) {
            // Before a confirmed section is printed, the progress line is blanked with 78 spaces
            // so the two texts do not mix.
            if (writing) {
                // Each section as it is confirmed: a restore stopped by anything leaves its list.
                if (terminal)
                    Print(stderr, "\r" + QString(78, ' ') + "\r");
                Print(stdout, "written and confirmed: " + DescribeItem(r, section) + "\n");
            }
            if (!terminal)
                return;
            // Padded to 78 columns so a shorter line fully covers the previous one. The last
            // section ends the line with a newline, for example at "restore: 8 of 8 sections".
            Print(stderr, QStringLiteral("\r%1: %2 of %3 sections (%4)")
                                  .arg(name)
                                  .arg(done)
                                  .arg(total)
                                  .arg(DescribeItem(r, section))
                                  .leftJustified(78) +
                              (done == total ? "\n" : ""));
        });
    using Ending = StationReport::Ending;
    using Outcome = SectionReport::Outcome;

    if (name == "show" || name == "backup") {
        const StationReport report = station.backup(radios);
        std::optional<StationBackup> backup = report.read;
        const QString what = name == "backup" ? "the backup was not written" : "nothing was shown";
        // The loss itself was already printed by the portLost handler; only what was lost is
        // added.
        if (!backup && report.ending == Ending::PortLost) {
            Print(stderr, "tq6config: " + what + ".\n");
            return kLink;
        }
        // Stopped, or a signal after the last section: no file, and nothing half shown.
        if (interruption.requested()) {
            Print(stderr, "\ntq6config: " + stopped() + "; " + what + ".\n");
            return kInterrupted;
        }
        // Only replies that disagreed over repeated reads give kUnreliable; every other reason for
        // nothing read is a link failure.
        if (!backup) {
            Print(stderr, "\ntq6config: " + report.failure + "\n");
            if (report.ending != Ending::Unreliable)
                return kLink;
            if (name == "backup")
                Print(stderr, "No file was written: a backup holds only values the controller "
                              "reported the same twice. The line may be noisy; try again.\n");
            return kUnreliable;
        }
        if (name == "show") {
            if (parser.isSet(json))
                PrintRaw(stdout, JsonTerminalSafe(QString::fromUtf8(BackupToJson(*backup))));
            else
                Print(stdout, QString::fromStdString(TerminalSafe(
                                  DescribeBackup(*backup, relayNames), LineBreaks::Keep)));
            return kOk;
        }
        // Only a file its own restore takes is written.
        if (const std::string problem = CheckBackup(*backup); !problem.empty()) {
            Print(stderr, "tq6config: the configuration read would not restore as it is (" +
                              QString::fromStdString(problem) + "); no file was written\n");
            return kFailure;
        }
        // ReplaceFileContents yields a reason only on failure.
        if (const auto reason = ReplaceFileContents(file, BackupToJson(*backup))) {
            Print(stderr, "tq6config: cannot write " + file + ": " + *reason + "\n");
            return kFailure;
        }
        // Lists the radios read, for example "Backup of radio 1, 3 written to radios.json".
        QStringList numbers;
        for (const int r : radios)
            numbers << QString::number(r);
        Print(stdout, "Backup of radio " + numbers.join(", ") + " written to " + file + "\n");
        return kOk;
    }

    // restore
    const StationReport report = station.restore(toRestore, radios, RestoreScope::All);
    // A complete restore during which a signal arrived is still reported below as stopped, with
    // "the restore is complete".
    if (report.ok() && !interruption.requested()) {
        Print(stdout, "Restore complete.\n");
        return kOk;
    }
    // The unconfirmed section is reported first, then each section never reached.
    const SectionReport* failed = report.failed();
    if (failed)
        Print(stderr, "tq6config: not confirmed: " + DescribeItem(failed->radio, failed->section) +
                          ": " + report.failure + "\n");
    const auto notWritten = report.withOutcome(Outcome::NotReached);
    for (const auto& item : notWritten)
        Print(stderr, "not written: " + DescribeItem(item.radio, item.section) + "\n");
    // With a failed section and some not reached, this reads "the sections confirmed above are
    // written, the one not confirmed may be partly written, the others are as they were."
    const QString where = QStringLiteral("the sections confirmed above are written") +
                          (failed ? ", the one not confirmed may be partly written" : "") +
                          (notWritten.empty() ? "." : ", the others are as they were.");
    if (interruption.requested()) {
        Print(stderr, "tq6config: " + stopped() + ": " +
                          (report.ok() ? "the restore is complete." : where) + "\n");
        return kInterrupted;
    }
    Print(stderr, "The restore stopped: " + where + "\n");
    // Link troubles, including unreliable replies, give kLink; a section read back differently
    // gives kRefused. Complete, or any value not listed, ends with kFailure.
    switch (report.ending) {
    case Ending::NoAnswer:
    case Ending::PortLost:
    case Ending::NotOpen:
    case Ending::Unreliable:
        return kLink;
    case Ending::NotAsWritten:
        return kRefused;
    case Ending::Stopped:
        return kInterrupted;
    case Ending::Complete:
        break;
    }
    return kFailure;
}

} // namespace tq6::cli
