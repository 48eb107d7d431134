#include "Cli.h"
#include "CommandLine.h"
#include "IniFile.h"
#include "Interruption.h"
#include "MainForm.h"
#include "ModalDialogs.h"
#include "SimulatorProcess.h"
#include "TerminalText.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// Qt ends a GUI program that finds no display with an abort; say what is missing instead.
bool DisplayAvailable(const QStringList& arguments) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    for (const QString& arg : arguments)
        if (arg == "-platform" || arg == "--platform" || arg.startsWith("-platform=") ||
            arg.startsWith("--platform="))
            return true;
    return false;
}

// Qt ends a GUI program whose display cannot be reached (a DISPLAY naming a server that is
// not there, a refused connection) with an abort and advice to reinstall. While the
// application object connects, its messages are held back; a fatal one is answered with one
// line that says what happened, and exit status 1. Messages of a start that succeeds are
// passed on as they would have been.
class DisplayConnection {
public:
    DisplayConnection() { previous_ = qInstallMessageHandler(&DisplayConnection::Hold); }
    ~DisplayConnection() { Release(); }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // The window system answered: what was held goes out now.
    void Release() {
        if (!previous_)
            return;
        qInstallMessageHandler(previous_);
        for (const Held& m : held())
            previous_(m.type, QMessageLogContext(), m.text);
        held().clear();
        previous_ = nullptr;
    }

private:
    struct Held {
        QtMsgType type;
        QString text;
    };
    static std::vector<Held>& held() {
        static std::vector<Held> messages;
        return messages;
    }
    static void Hold(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtFatalMsg) {
            held().push_back({type, text});
            return;
        }
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        const QByteArray x11 = qgetenv("DISPLAY");
        const QByteArray which = !x11.isEmpty() ? "the display '" + x11 + "' (DISPLAY)"
                                 : !wayland.isEmpty()
                                     ? "the display '" + wayland + "' (WAYLAND_DISPLAY)"
                                     : QByteArray("the display");
        std::fprintf(stderr,
                     "tq6config: cannot reach %s, so the window cannot start; the subcommands "
                     "(show, backup, restore, flash) need no display.\n",
                     which.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }

    QtMessageHandler previous_ = nullptr;
};

// The message log's lines, time-stamped, in a file or on standard error.
class LogFile {
public:
    bool open(const QString& path, QString* error) {
        if (path == "-") {
            if (file_.open(stderr, QIODevice::WriteOnly | QIODevice::Text))
                return true;
            *error = file_.errorString();
            return false;
        }
        // Only a regular file, opened without waiting: a FIFO in its place would hold the
        // window up before it ever showed, and a link planted in a shared folder is refused.
        const int fd = tq6::OpenFileToAppend(path, error);
        if (fd < 0)
            return false;
        if (file_.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                       QFileDevice::AutoCloseHandle))
            return true;
        ::close(fd);
        *error = file_.errorString();
        return false;
    }
    void write(const QString& line) {
        if (full_)
            return;
        // A log line can quote the controller (names, its firmware text); the log is read on
        // a terminal, as standard error or with cat, so nothing in it may steer one.
        QString stamped = QDateTime::currentDateTime().toString(Qt::ISODate) + ' ' +
                          tq6::TerminalSafe(line, tq6::LineBreaks::Escape, tq6::Backslashes::Keep) +
                          '\n';
        // A controller (or a network peer) that floods replies must not fill the disk: past
        // the bound the log ends with a note saying so.
        written_ += stamped.toUtf8().size();
        if (written_ > kMaxBytes) {
            full_ = true;
            stamped = QDateTime::currentDateTime().toString(Qt::ISODate) +
                      QStringLiteral(" The log reached %1 MiB; nothing more is written to it.\n")
                          .arg(kMaxBytes >> 20);
        }
        file_.write(stamped.toUtf8());
        file_.flush();
    }

private:
    static constexpr qint64 kMaxBytes = qint64(8) << 20;
    QFile file_;
    qint64 written_ = 0;
    bool full_ = false;
};

// --help, --version and mistakes in the options are answered here, without a window: the exit
// status when the run ends with that.
std::optional<int> Answered(const CommandLine& cl) {
    switch (cl.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(cl.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "tq6config: %s\nTry 'tq6config --help'.\n",
                     cl.text.toLocal8Bit().constData());
        return kUsageExit;
    case CommandLine::Action::Run:
        break;
    }
    return std::nullopt;
}

// The application's look: one on every desktop, so the window's colours show as designed, and
// the desktop entry and icon the package installs, which desktops match the window to.
void SetUpLook() {
    QGuiApplication::setDesktopFileName(QStringLiteral(TQ6_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(TQ6_APP_ID)));
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

// --log-file: the message log's lines go to `log` too. False, with the reason said, when the
// file cannot be written.
bool OpenLog(const CommandLine& cl, LogFile& log, TfmMain::Options& options) {
    if (cl.logFile.isEmpty())
        return true;
    QString error;
    if (!log.open(cl.logFile, &error)) {
        std::fprintf(stderr, "tq6config: cannot write the log file %s: %s\n",
                     cl.logFile.toLocal8Bit().constData(), error.toLocal8Bit().constData());
        return false;
    }
    options.logSink = [&log](const QString& line) { log.write(line); };
    return true;
}

// The window, on the application that `argc` and `argv` start, until it quits.
int RunWindow(int argc, char* argv[], CommandLine cl) {
    DisplayConnection connecting;
    QApplication app(argc, argv);
    connecting.Release();
    SetUpLook();

    TfmMain::Options options;
    LogFile log;
    if (!OpenLog(cl, log, options))
        return 1;
    // --simulate: the simulated controller's port comes first in the list, and is chosen.
    SimulatorProcess simulator;
    if (cl.simulate) {
        QString error;
        const QString device = simulator.start(SimulatorProcess::demoArguments(), &error);
        if (device.isEmpty()) {
            QMessageBox::critical(nullptr, "tq6config", error);
            return 1;
        }
        cl.ports.prepend(device);
    }
    options.extraPorts = cl.ports;
    options.settingsPath = cl.settings;
    TfmMain fmMain(options);
    // SIGINT, SIGTERM and SIGHUP (a desktop logout sends the last two): what runs stops at a
    // safe point and is logged, the port is closed and the window quits with status 8.
    tq6::Interruption interruption;
    QObject::connect(&interruption, &tq6::Interruption::interrupted, &fmMain,
                     [&fmMain](int signal, int count) {
                         fmMain.Interrupt(tq6::Interruption::Name(signal), count);
                     });
    // The dialogs come after the main window, which they sit over, and go before it.
    ModalDialogs dialogs(&fmMain);
    fmMain.setDialogs(&dialogs);
    // The port named on the command line opens first: listing the system's ports, which the
    // window does as it first shows, takes a while, and the first poll need not wait for it.
    if (!cl.ports.isEmpty())
        fmMain.ChoosePort(cl.ports.first());
    fmMain.show();
    return app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName("tq6config");
    QCoreApplication::setApplicationVersion(TQ6_VERSION);

    // The command line is read before any window system is touched, so --help, --version and
    // mistakes in the options are answered on a machine without a display.
    CommandLine cl;
    QStringList arguments;
    {
        QCoreApplication core(argc, argv);
        arguments = QCoreApplication::arguments();
        // show, backup, restore and flash run here, on the core application alone.
        if (arguments.size() > 1 && tq6::cli::IsSubcommand(arguments[1]))
            return tq6::cli::Run(arguments);
        cl = ParseCommandLine(arguments);
    }
    if (const auto status = Answered(cl))
        return *status;
    if (!DisplayAvailable(arguments)) {
        std::fputs("tq6config: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                   "not set).\nStart it from a desktop session, or set QT_QPA_PLATFORM=offscreen "
                   "to run it without one.\n",
                   stderr);
        return 1;
    }
    return RunWindow(argc, argv, std::move(cl));
}
