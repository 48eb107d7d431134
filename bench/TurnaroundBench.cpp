// The tool's time per boot-loader command against a minimal blocking client.
//
// Both run the same command sequence over the same unpaced simulator, so what remains is each
// side's own turnaround: the tool through the real main window (port, timer, receive handler,
// the Firmware page), the client (tq6_bench_bootclient) in poll() and read(). Rounds alternate
// tool, client, tool, client... Set QT_NO_GLIB=1 to run the tool on Qt's own event dispatcher.

#include "FakeBootLoader.h"
#include "QuietOffscreen.h"
#include "SimulatorProcess.h"
#include "WindowUpload.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tq6::bench;

namespace {

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString Range(const std::vector<double>& v, int decimals = 1) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1..%2").arg(*lo, 0, 'f', decimals).arg(*hi, 0, 'f', decimals);
}

// Microseconds per command: elapsed, and on this side's CPU; negative when a round failed.
struct PerCommand {
    double us = -1;
    double cpuUs = -1;
};

// Through the window.
PerCommand ToolRound(const QString& hexPath, std::size_t size) {
    SimulatorProcess sim;
    QString error;
    // Unpaced; Program is pressed 200 ms after the switch to the boot loader's speed.
    const QString device = sim.start({"--press-delay", "200"}, &error);
    if (device.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    const WindowUpload r = UploadThroughWindow(hexPath, device);
    if (!r.complete || r.dialogueSeconds <= 0) {
        std::fprintf(stderr, "upload through the window failed: %s\n", qPrintable(r.outcome));
        return {};
    }
    // E goes out after the verification and has no answer.
    const qint64 answered = CommandCount(std::uint32_t(size)) - 1;
    return {r.dialogueSeconds * 1e6 / double(answered), r.dialogueCpu * 1e6 / double(answered)};
}

// The blocking client's own report.
PerCommand ClientRound(const QString& client, const QString& binPath) {
    SimulatorProcess sim;
    QString error;
    const QString device = sim.start({"--start-in-bootloader", "--press-delay", "0"}, &error);
    if (device.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(client, {device, binPath});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "the blocking client failed\n");
        return {};
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const auto m =
        QRegularExpression(QStringLiteral(" us-per-command ([0-9.]+) cpu-us-per-command ([0-9.]+)"))
            .match(out);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toDouble(), m.captured(2).toDouble()};
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Time per boot-loader command: the tool against a blocking client"));
    cli.addHelpOption();
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("One round of 1 KiB: checks that it runs."));
    const QCommandLineOption rounds(QStringLiteral("rounds"),
                                    QStringLiteral("Rounds of tool and client; medians shown."),
                                    QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption kib(QStringLiteral("kib"), QStringLiteral("Image size in KiB."),
                                 QStringLiteral("n"), QStringLiteral("32"));
    cli.addOptions({smoke, rounds, kib});
    cli.process(app);

    const bool tiny = cli.isSet(smoke);
    const std::size_t size =
        std::size_t(tiny ? 1 : std::clamp(cli.value(kib).toInt(), 1, 64)) * 1024;
    const int n = tiny ? 1 : std::max(1, cli.value(rounds).toInt());
    const QString client =
        QDir(QCoreApplication::applicationDirPath()).filePath("tq6_bench_bootclient");

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString hexPath = WriteHex(dir, size);
    const QString binPath = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile bin(binPath);
        const auto bytes = tq6::testing::Pattern(size, 5);
        if (!bin.open(QIODevice::WriteOnly) ||
            bin.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
                qint64(bytes.size()))
            return 1;
    }

    const char* dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
    std::vector<double> tool, blocking, ratios, toolCpu, blockingCpu;
    for (int i = 0; i < n; ++i) {
        const PerCommand t = ToolRound(hexPath, size);
        const PerCommand c = ClientRound(client, binPath);
        if (t.us < 0 || c.us < 0)
            return 1;
        std::printf("round %d: tool %.1f us (CPU %.1f us), client %.1f us (CPU %.1f us) per "
                    "command\n",
                    i + 1, t.us, t.cpuUs, c.us, c.cpuUs);
        std::fflush(stdout);
        tool.push_back(t.us);
        blocking.push_back(c.us);
        ratios.push_back(t.us / c.us);
        toolCpu.push_back(t.cpuUs);
        blockingCpu.push_back(c.cpuUs);
    }
    const double tm = Median(tool), cm = Median(blocking);
    std::printf("boot-loader turnaround, %zu KiB, %lld answered commands, unpaced tq6-sim, "
                "%d rounds (event dispatcher %s):\n",
                size / 1024, static_cast<long long>(CommandCount(std::uint32_t(size)) - 1), n,
                dispatcher);
    std::printf("  tool through the window  %.1f us per command (range %s)\n", tm,
                qPrintable(Range(tool)));
    std::printf("  blocking client          %.1f us per command (range %s)\n", cm,
                qPrintable(Range(blocking)));
    std::printf("  ratio of medians %.2f (goal <= 1.5); per round median %.2f (range %s)\n",
                cm > 0 ? tm / cm : 0.0, Median(ratios), qPrintable(Range(ratios, 2)));
    // Not a goal: the work each side does per command, which a busy machine multiplies.
    std::printf("  own CPU per command: tool %.1f us (range %s), client %.1f us (range %s), "
                "ratio %.2f\n",
                Median(toolCpu), qPrintable(Range(toolCpu)), Median(blockingCpu),
                qPrintable(Range(blockingCpu)),
                Median(blockingCpu) > 0 ? Median(toolCpu) / Median(blockingCpu) : 0.0);
    return 0;
}
