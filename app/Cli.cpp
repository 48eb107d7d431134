#include "Cli.h"

#include "Backup.h"
#include "ConsoleUpload.h"
#include "DeviceLink.h"
#include "HexImage.h"
#include "IniFile.h"
#include "NetworkAddress.h"
#include "Settings.h"
#include "SimulatorProcess.h"
#include "StationSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace tq6::cli {

namespace {

// Ticks to wait for the controller to answer a poll: the five connecting polls and two more.
constexpr int kLinkTicks = 120;

struct Subcommand {
    const char* name;
    const char* argument; // the positional argument, or nullptr
    const char* summary;
};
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

const Subcommand* Find(const QString& word) {
    for (const Subcommand& s : kSubcommands)
        if (word == QLatin1String(s.name))
            return &s;
    return nullptr;
}

void Print(std::FILE* f, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f);
}

QString ExitCodesText() {
    return QStringLiteral("Exit status: 0 done; 1 other failure (a file that cannot be written); "
                          "2 usage; 3 no port, no answer from the controller, or a port that "
                          "cannot carry a firmware update (tcp://); 4 the backup or "
                          "HEX file refused, nothing sent; 5 the controller did not confirm or "
                          "refused; 6 the flash read back differs.\n");
}

// Ctrl+C during an upload asks it to stop between two commands instead of leaving the
// controller's boot loader in the middle of a page.
int g_interruptPipe[2] = {-1, -1};
void OnInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_interruptPipe[1], &byte, 1);
}

} // namespace

bool IsSubcommand(const QString& word) {
    return Find(word) != nullptr;
}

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
    if (name != "flash")
        parser.addOption(radio);
    if (name == "show") {
        parser.addOption(json);
        parser.addOption(settings);
    }
    if (sub->argument)
        parser.addPositionalArgument(QString::fromLatin1(sub->argument), "");

    const QString usage = "Usage: tq6config " + name + " [options]" +
                          (sub->argument ? QString(" ") + sub->argument : QString()) + "\n";
    const auto usageError = [&](const QString& text) {
        Print(stderr, "tq6config " + name + ": " + text + "\n" + usage + "Try 'tq6config " + name +
                          " --help'.\n");
        return kUsage;
    };

    QStringList args = arguments;
    args.removeAt(1);
    if (!parser.parse(args))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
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
    if (parser.isSet(port) == parser.isSet(simulate))
        return usageError("give either --port PATH or --simulate");
    if (const std::string p = parser.value(port).toStdString(); LooksLikeNetworkAddress(p)) {
        std::string error;
        if (!ParseNetworkAddress(p, &error))
            return usageError("--port: " + QString::fromStdString(error));
    }

    std::vector<int> radios;
    const bool radiosChosen = name != "flash" && parser.isSet(radio);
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

    // Everything that can be checked without the controller is checked first: nothing goes
    // out for a file that would be refused.
    const QString file = positional.value(0);
    StationBackup toRestore;
    if (name == "restore") {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            Print(stderr, "tq6config: cannot read " + file + ": " + in.errorString() + "\n");
            return kInvalid;
        }
        // A backup is a few kilobytes; more is not a backup.
        const QByteArray text = in.read(4 << 20);
        const BackupParseResult parsed = BackupFromJson(text);
        if (!parsed.backup) {
            Print(stderr, "tq6config: " + file + ": " + QString::fromStdString(parsed.error) +
                              "\nNothing was sent to the controller.\n");
            return kInvalid;
        }
        toRestore = *parsed.backup;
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
        if (!radiosChosen) {
            radios.clear();
            for (const RadioBackup& b : toRestore.radios)
                radios.push_back(b.radio);
        }
    }
    if (name == "flash") {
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
        device = simulator.start(SimulatorProcess::demoArguments(), &error);
        if (device.isEmpty()) {
            Print(stderr, "tq6config: " + error + "\n");
            return kLink;
        }
    }
    DeviceLink link({[] { return QStringList(); }, {}});
    if (!link.open(device)) {
        Print(stderr, "tq6config: " + link.portProblem() + "\n");
        return kLink;
    }
    // A network port connects in the background; an address nobody answers at is named with
    // its reason, like a device that cannot be opened. The link's ticks bound the wait.
    // An update that the line cannot carry is refused below without waiting for it.
    const bool refusedUpdate = name == "flash" && !link.canChangeSpeed();
    while (link.isPending() && !refusedUpdate)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!link.isOpen() && !refusedUpdate) {
        Print(stderr, "tq6config: " + link.portProblem() + "\n");
        return kLink;
    }
    QObject::connect(&link, &DeviceLink::logLine, [](const QString& line) {
        if (line.startsWith("Lost the port"))
            Print(stderr, "tq6config: " + line + "\n");
    });

    if (name == "flash") {
        ConsoleUpload upload(link, stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
        std::unique_ptr<QSocketNotifier> interrupt;
        if (::pipe(g_interruptPipe) == 0) {
            interrupt =
                std::make_unique<QSocketNotifier>(g_interruptPipe[0], QSocketNotifier::Read);
            QObject::connect(interrupt.get(), &QSocketNotifier::activated, [&upload] {
                char byte;
                [[maybe_unused]] const auto n = ::read(g_interruptPipe[0], &byte, 1);
                upload.Cancel();
            });
            std::signal(SIGINT, OnInterrupt);
        }
        const ConsoleUpload::Outcome outcome = upload.Run(file.toStdString());
        std::signal(SIGINT, SIG_DFL);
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

    StationSession session(link);
    std::optional<std::string> version;
    link.onMessage(Msg::FirmwareVersionReport, [&version](const TNetPacket& p) {
        version = std::string(p.Payload.begin(), p.Payload.end());
    });
    if (!session.awaitLink(kLinkTicks)) {
        Print(stderr, "tq6config: no answer from the controller on " + device + "\n");
        return kLink;
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const auto progress = [terminal, name](int done, int total, int r, BackupSection section) {
        if (!terminal)
            return;
        Print(stderr, QStringLiteral("\r%1: %2 of %3 sections (%4)")
                              .arg(name)
                              .arg(done)
                              .arg(total)
                              .arg(DescribeItem(r, section))
                              .leftJustified(78) +
                          (done == total ? "\n" : ""));
    };

    if (name == "show" || name == "backup") {
        QString error;
        std::optional<StationBackup> backup = session.read(radios, progress, &error);
        if (!backup) {
            Print(stderr, "\ntq6config: " + error + "\n");
            return kLink;
        }
        if (!backup->firmwareVersion)
            backup->firmwareVersion = version ? version : session.firmwareVersion();
        if (name == "show") {
            if (parser.isSet(json))
                Print(stdout, QString::fromUtf8(BackupToJson(*backup)));
            else
                Print(stdout, QString::fromStdString(DescribeBackup(
                                  *backup, ReadRelayNames(ResolveSettingsPath(
                                               parser.value(settings),
                                               QCoreApplication::applicationFilePath())))));
            return kOk;
        }
        if (const auto reason = ReplaceFileContents(file, BackupToJson(*backup))) {
            Print(stderr, "tq6config: cannot write " + file + ": " + *reason + "\n");
            return kFailure;
        }
        QStringList numbers;
        for (const int r : radios)
            numbers << QString::number(r);
        Print(stdout, "Backup of radio " + numbers.join(", ") + " written to " + file + "\n");
        return kOk;
    }

    // restore
    const StationSession::WriteReport report = session.write(toRestore, radios, progress);
    for (const auto& item : report.confirmed)
        Print(stdout, "written and confirmed: " + DescribeItem(item.radio, item.section) + "\n");
    if (report.ok()) {
        Print(stdout, "Restore complete.\n");
        return kOk;
    }
    Print(stderr, "tq6config: not confirmed: " +
                      DescribeItem(report.failed->radio, report.failed->section) + ": " +
                      report.failure + "\n");
    for (const auto& item : report.notWritten)
        Print(stderr, "not written: " + DescribeItem(item.radio, item.section) + "\n");
    Print(stderr, "The restore stopped: the sections confirmed above are written, the one not "
                  "confirmed may be partly written, the others are as they were.\n");
    return report.failure.startsWith("No answer") ? kLink : kRefused;
}

} // namespace tq6::cli
