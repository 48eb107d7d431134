// Figures for the firmware update:
//  - verification of a 64 KiB image through the real frame and progress bar;
//  - CPU used while the prompt is awaited;
//  - with --simulate (tq6-sim, paced at wire speed) or --device, an upload through the main
//    window, as a ratio to the time the bytes need on the wire.

#include "DeviceLink.h"
#include "FakeBootLoaderLine.h"
#include "FlashProgressBar.h"
#include "MainForm.h"
#include "PageTestDoubles.h"
#include "QuietOffscreen.h"
#include "SimulatorProcess.h"
#include "Uploader.h"
#include "WindowUpload.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace tq6;
using namespace tq6::testing;
using namespace tq6::bench;

namespace {

// Period of the Ticker's timer in milliseconds; each timeout calls DeviceLink::tick once, so the
// fake link advances in 50 ms steps as the real link does.
constexpr int kTickMs = 50;

// Sums user and system time of the whole process from getrusage, so the frame and the in-process
// fake link are both counted. Microseconds are added before dividing, so 600000 + 500000 us
// carries over correctly to 1.1 s.
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The link's 50 ms tick, which the upload's clock takes first.
struct Ticker {
    // The lambda keeps a reference to `link`, so the link must outlive the Ticker. Each function
    // below declares its Ticker after its Frame, so the Ticker is destroyed first.
    explicit Ticker(DeviceLink& link) {
        QObject::connect(&timer, &QTimer::timeout, &link, [&link] { link.tick(); });
        timer.start(kTickMs);
    }
    QTimer timer;
};

// Chooses the file as the operator does: Load, and the path from the open dialog.
void ChooseFile(TfrmUploader& frame, ScriptedDialogs& dialogs, const QString& path) {
    // Must be set before the click: the Load button's handler asks the scripted dialogs for a
    // file, and this list is what it gets back.
    dialogs.firmwareFiles = {path};
    frame.findChild<QPushButton*>("btnLoadFile")->click();
}

// The frame's status line, looked up by object name; comparing it with texts::kComplete is how a
// finished upload is told from a failed one.
QString Message(const QWidget& frame) {
    return frame.findChild<QLabel*>("lblMessage")->text();
}

// Member order matters: `fake` and `dialogs` are built before `frame` and destroyed after it,
// because the frame keeps `&fake.update` and a lambda returning `dialogs`. SetUpdate and
// SetDialogs come before InitUploader, and show() makes the progress bar really paint during the
// run.
struct Frame {
    Frame() {
        frame.SetUpdate(&fake.update);
        frame.SetDialogs([this]() -> Dialogs& { return dialogs; });
        frame.InitUploader();
        frame.SetFrameColor(QColor(0xFF, 0xE4, 0xB5));
        frame.resize(480, 320);
        frame.show();
    }
    FakeBootLoaderLink fake;
    ScriptedDialogs dialogs;
    TfrmUploader frame;
};

// Verification time of a whole image, timed from the verification's caption to the end.
double VerifyMs(const QTemporaryDir& dir, std::size_t size) {
    Frame f;
    Ticker ticker(f.fake.link);
    QElapsedTimer clock;
    double ms = -1;
    // The clock starts only at the verification caption, so writing the image is not part of the
    // figure.
    QObject::connect(&f.frame, &TfrmUploader::PhaseChanged, &f.frame, [&](const QString& c) {
        if (c == QLatin1String(texts::kVerifyingCaption))
            clock.start();
    });
    QObject::connect(&f.frame, &TfrmUploader::UploadEnded, &f.frame, [&] {
        // If the verification caption never appeared, `ms` stays -1 even on a complete upload, and
        // main treats that as a failure.
        if (clock.isValid())
            ms = double(clock.nsecsElapsed()) / 1e6;
    });
    ChooseFile(f.frame, f.dialogs, WriteHex(dir, size));
    f.frame.btnStartClick();
    // The outcome is read as soon as btnStartClick returns, so the whole upload, with its ticks,
    // has already run by then.
    if (Message(f.frame) != QLatin1String(texts::kComplete)) {
        std::fprintf(stderr, "upload did not complete: %s\n", qPrintable(Message(f.frame)));
        return -1;
    }
    return ms;
}

// CPU used while the prompt is awaited for `seconds` (then cancelled).
void PromptCpu(const QTemporaryDir& dir, double seconds) {
    Frame f;
    // With no prompt from the fake controller, the wait lasts until it is cancelled or runs out on
    // its own.
    f.fake.line().promptOnUploadMode = false; // nobody presses Program
    Ticker ticker(f.fake.link);
    ChooseFile(f.frame, f.dialogs, WriteHex(dir, 0x8000));

    double cpu0 = 0;
    QElapsedTimer wall;
    QObject::connect(&f.frame, &TfrmUploader::PhaseChanged, &f.frame, [&](const QString& c) {
        if (c != QLatin1String(texts::kWaitingCaption))
            return;
        cpu0 = CpuSeconds();
        wall.start();
        // For 10 s or more no cancel is scheduled and the whole wait is measured. With the default
        // of 3, CancelUpload fires after 3000 ms.
        if (seconds < 10.0)
            QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &f.frame,
                               [&] { f.frame.CancelUpload(); });
    });
    double cpu = 0, elapsed = 0;
    // The CPU and wall deltas are taken when the upload ends, whether it was cancelled or timed
    // out. Both are measured from the same moment, when the waiting caption appeared.
    QObject::connect(&f.frame, &TfrmUploader::UploadEnded, &f.frame, [&] {
        cpu = CpuSeconds() - cpu0;
        elapsed = double(wall.nsecsElapsed()) / 1e9;
    });
    f.frame.btnStartClick();
    // For example, 0.03 s of CPU over 3.00 s of wall time prints 1.00 %.
    std::printf("prompt wait: %.3f s CPU over %.2f s = %.2f %% of a core (target < 2 %%)\n", cpu,
                elapsed, elapsed > 0 ? 100.0 * cpu / elapsed : 0.0);
}

// --- a real serial device, through the main window ---
// Uploads through the real window; the seconds from the first command to the end, or a
// negative number when the upload failed.
double DeviceUpload(const QTemporaryDir& dir, const QString& device, std::size_t size) {
    const WindowUpload r = UploadThroughWindow(WriteHex(dir, size), device);
    if (!r.opened) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(device), qPrintable(r.outcome));
        return -1;
    }
    // Ten bits go on the wire per byte (start, eight data, stop). At 19200 baud, 19200 wire bytes
    // give a 10 s floor.
    const double floor = double(WireBytes(std::uint32_t(size))) * 10.0 / 19200.0;
    std::printf("upload of %zu bytes to %s: %s\n", size, qPrintable(device), qPrintable(r.outcome));
    std::printf("  %.2f s, wire-time floor %.2f s (%lld bytes at 10 bits, 19200 baud): "
                "ratio %.3f (target <= 1.05)\n",
                r.seconds, floor, static_cast<long long>(WireBytes(std::uint32_t(size))),
                floor > 0 ? r.seconds / floor : 0.0);
    std::printf("  bytes left unread %lld\n", static_cast<long long>(r.leftUnread));
    // Timing is printed for any opened port, but only a complete upload returns its seconds.
    return r.complete ? r.seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    // Without a display or an explicit platform, the offscreen platform lets the windows be built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QuietOffscreenWarnings();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Firmware update figures"));
    cli.addHelpOption();
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("Tiny sizes and waits: checks that it runs."));
    const QCommandLineOption promptSeconds(
        QStringLiteral("prompt-seconds"),
        QStringLiteral("Length of the measured prompt wait (10 = the whole wait)."),
        QStringLiteral("s"), QStringLiteral("3"));
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Verification runs; the median is shown."),
                                  QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Upload to this serial device (e.g. the simulator's pseudo-terminal) "
                       "and compare with the wire time."),
        QStringLiteral("path"));
    const QCommandLineOption kib(QStringLiteral("kib"),
                                 QStringLiteral("Image size for --device, in KiB."),
                                 QStringLiteral("n"), QStringLiteral("32"));
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Upload to tq6-sim with wire-speed pacing, started for the run."));
    cli.addOptions({smoke, promptSeconds, runs, device, kib, simulate});
    cli.process(app);

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // The default of 32 KiB gives 32768 bytes.
    const std::size_t uploadSize = std::size_t(cli.value(kib).toUInt()) * 1024;
    if (cli.isSet(device))
        return DeviceUpload(dir, cli.value(device), uploadSize) < 0 ? 1 : 0;
    if (cli.isSet(simulate)) {
        // First without pacing: what is left is the tool's own turnaround per command. Then at
        // wire speed, where the simulator's timed waits on this machine add their own share.
        double turnaround = 0;
        // Unpaced comes first, because its per-command time is needed for the estimate printed
        // after it.
        for (const bool paced : {false, true}) {
            SimulatorProcess sim;
            QString error;
            QStringList args{"--press-delay", "200"};
            if (paced)
                args << "--pace";
            const QString simDevice = sim.start(args, &error);
            if (simDevice.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            std::printf("%s:\n", paced ? "paced at wire speed" : "unpaced");
            const double seconds = DeviceUpload(dir, simDevice, uploadSize);
            if (seconds < 0)
                return 1;
            const qint64 commands = CommandCount(std::uint32_t(uploadSize));
            if (!paced) {
                // Unpaced, the wire costs next to nothing, so seconds per command is the tool's
                // own turnaround. For example, with a 10 s floor and 5000 commands at 100 us each,
                // the predicted ratio is (10 + 0.5) / 10 = 1.050.
                turnaround = seconds / double(commands);
                const double floor = double(WireBytes(std::uint32_t(uploadSize))) * 10.0 / 19200.0;
                std::printf("  %lld commands, %.0f us each from answer to next command and back:"
                            " with a controller that answered at wire speed the ratio would be "
                            "%.3f\n",
                            static_cast<long long>(commands), turnaround * 1e6,
                            (floor + turnaround * double(commands)) / floor);
            }
        }
        return 0;
    }

    const bool tiny = cli.isSet(smoke);
    // 4 KiB for a smoke run, otherwise the full 64 KiB image.
    const std::size_t size = tiny ? 0x1000 : 0x10000;
    std::vector<double> times;
    // At least one run; --smoke forces exactly one.
    for (int i = 0; i < (tiny ? 1 : std::max(1, cli.value(runs).toInt())); ++i) {
        const double ms = VerifyMs(dir, size);
        if (ms < 0)
            return 1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    // times[size/2] of the sorted runs is the median for odd counts. For 4 runs it takes index 2,
    // the upper of the two middle values.
    std::printf("verification of %zu bytes through the frame: %.1f ms median of %zu "
                "(target < 200 ms)\n",
                size, times[times.size() / 2], times.size());

    // Smoke runs wait only 0.3 s, well under 10, so the wait is cancelled rather than run out.
    PromptCpu(dir, tiny ? 0.3 : cli.value(promptSeconds).toDouble());
    return 0;
}
