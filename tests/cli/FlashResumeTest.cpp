// An update cut short and finished from afar: tq6config as a process against tq6-sim as a
// controller whose boot loader, like the chip's, cannot see the line speed and keeps listening
// when the host goes. Also verify, which reads back and writes nothing.
#include "SimLog.h"
#include "TestFiles.h"
#include "ToolProcess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace tq6::testing;

namespace {

// 2 KiB of firmware from address 0 (eight pages), its bytes following `step`.
QByteArray EightPages(int step) {
    return PatternHex(2048, step);
}

// A process the test watches while it runs. `press`: the operator at the controller, who
// presses Program when the tool asks.
struct Running : tq6::testing::RunningTool {
    explicit Running(const QStringList& arguments, QProcess* press = nullptr)
        : RunningTool(arguments) {
        onOutput = [this, press] {
            if (press && !pressed && out.contains("Press Program button on PX-2")) {
                pressed = true;
                press->write("press\n");
            }
        };
    }
    bool pressed = false;
};

} // namespace

class FlashResumeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QProcess sim;
    QString device;

    QString path(const QString& name) const { return dir->filePath(name); }
    QString simLog() const { return QString::fromLocal8Bit(ReadAll(path("sim.log"))); }
    // A speed-blind controller; Program is pressed only when the test says so.
    bool startSim(const QStringList& extra = {}) {
        sim.setStandardErrorFile(path("sim.log"));
        sim.start(TQ6SIM_PATH, QStringList{"--exit-on-stdin-eof", "--verbose", "--speed-blind",
                                           "--press-delay", "0"} +
                                   extra);
        if (!sim.waitForStarted())
            return false;
        while (!sim.canReadLine())
            if (!sim.waitForReadyRead(10000))
                return false;
        device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        return !device.isEmpty();
    }
    // The tool to its end, Program pressed when it asks.
    ToolResult run(const QStringList& arguments) {
        Running tool(arguments, &sim);
        if (!QTest::qWaitFor([&] { return tool.finished(); }, 120000))
            return {};
        return {tool.exitCode(), tool.out, tool.err};
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(WriteAll(path("eight.hex"), EightPages(7)));
        QVERIFY(WriteAll(path("other.hex"), EightPages(5)));
    }
    void cleanup() {
        if (sim.state() != QProcess::NotRunning) {
            sim.closeWriteChannel();
            if (!sim.waitForFinished(10000)) {
                sim.kill();
                sim.waitForFinished();
            }
        }
    }

    // The update stops halfway (a signal, or the process killed so that nothing is cleaned
    // up); the resumed one finishes it with no Program press in between, and the controller
    // then holds the image.
    void resumeAfterCut_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("advised");
        QTest::newRow("stopped by SIGINT") << int(SIGINT) << true;
        QTest::newRow("killed") << int(SIGKILL) << false;
    }
    void resumeAfterCut() {
        QFETCH(int, signal);
        QFETCH(bool, advised);
        QVERIFY(startSim({"--pace"}));
        {
            auto cut = std::make_unique<Running>(
                QStringList{"flash", "--port", device, path("eight.hex")}, &sim);
            QTRY_VERIFY_WITH_TIMEOUT(cut->out.contains("  25 %") || cut->finished(), 60000);
            QVERIFY2(!cut->finished(), qPrintable(cut->out + cut->err));
            ::kill(static_cast<pid_t>(cut->p.processId()), signal);
            QTRY_VERIFY_WITH_TIMEOUT(cut->finished(), 60000);
            if (advised) {
                QCOMPARE(cut->exitCode(), 8);
                QVERIFY2(cut->err.contains("probably still in its boot loader with an "
                                           "incomplete image"),
                         qPrintable(cut->err));
                QVERIFY2(cut->err.contains("tq6config flash --resume --port " + device + " " +
                                           path("eight.hex")),
                         qPrintable(cut->err));
            }
        }
        QCOMPARE(ProgramPresses(simLog()), 1);

        const ToolResult resumed = Tool({"flash", "--resume", "--port", device, path("eight.hex")});
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
        QVERIFY2(resumed.out.contains("Update complete"), qPrintable(resumed.out));
        QVERIFY2(!resumed.out.contains("Press Program"), qPrintable(resumed.out));
        QCOMPARE(ProgramPresses(simLog()), 1);
        // Paced, the exit command reaches the controller after the tool has gone.
        QTRY_VERIFY_WITH_TIMEOUT(simLog().contains("firmware started"), 10000);

        // Read back once more, the long way, with a press of its own.
        const ToolResult check = run({"verify", "--port", device, path("eight.hex")});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
        QCOMPARE(ProgramPresses(simLog()), 2);
    }

    // The line itself goes (the USB adapter pulled halfway through the write) while the
    // controller keeps running its boot loader; when the adapter is back, under the same name,
    // the resumed update finishes without anybody at the controller. The second simulator
    // is the same controller on the new line: its flash as the first left it, still in the
    // boot loader.
    void resumeAfterTheLineWasLost() {
        const QString state = path("controller.state");
        const QString port = path("tq6-adapter");
        QVERIFY(
            startSim({"--pace", "--state", state, "--link", port, "--close-after-bytes", "4500"}));
        const ToolResult cut = run({"flash", "--port", port, path("eight.hex")});
        QVERIFY2(cut.exitCode == 3, qPrintable(cut.out + cut.err));
        // Cut while loading a page, with pages written before it.
        QVERIFY2(cut.out.contains("  25 %"), qPrintable(cut.out));
        QVERIFY2(cut.err.contains(QRegularExpression("went away during load (low|high) byte")),
                 qPrintable(cut.err));
        QVERIFY2(cut.err.contains("probably still in its boot loader with an incomplete image"),
                 qPrintable(cut.err));
        const QString advice = "tq6config flash --resume --port " + port + " " + path("eight.hex");
        QVERIFY2(cut.err.contains(advice), qPrintable(cut.err));
        QVERIFY2(simLog().contains("closing the line"), qPrintable(simLog()));
        QTRY_VERIFY_WITH_TIMEOUT(sim.state() == QProcess::NotRunning, 10000);

        QVERIFY(startSim({"--pace", "--state", state, "--link", port, "--start-in-bootloader"}));
        const ToolResult resumed = Tool(QProcess::splitCommand(advice).mid(1));
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
        QVERIFY2(resumed.out.contains("Update complete"), qPrintable(resumed.out));
        QVERIFY2(!resumed.out.contains("Press Program"), qPrintable(resumed.out));
        QTRY_VERIFY_WITH_TIMEOUT(simLog().contains("firmware started"), 10000);
        QCOMPARE(ProgramPresses(simLog()), 0);

        const ToolResult check = run({"verify", "--port", port, path("eight.hex")});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    }

    // Nobody in the boot loader: "P" goes out, nothing after it, exit 3, and what to do.
    void resumeWithoutBootLoader() {
        QVERIFY(startSim());
        const ToolResult r = Tool({"flash", "--resume", "--port", device, path("eight.hex")});
        QVERIFY2(r.exitCode == 3, qPrintable(r.out + r.err));
        QVERIFY2((r.out + r.err).contains("No boot loader answered: someone must press Program"),
                 qPrintable(r.out + r.err));
        QVERIFY2(!r.err.contains("--resume"), qPrintable(r.err));
        QCOMPARE(BootLoaderTraffic(simLog()), QString("P"));
    }

    // verify reads the pages back and compares: 0 for the image just written, 7 (as diff) and
    // the first differing address for another one, and never an erase or a write; the
    // controller goes back to its firmware either way.
    void verify_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("same image")
            << "eight.hex" << false << 0 << "The controller holds the image";
        QTest::newRow("another image")
            << "other.hex" << false << 7 << "Verification failed at 0001";
        QTest::newRow("same image, resumed") << "eight.hex" << true << 0 << "holds the image";
    }
    void verify() {
        QFETCH(QString, file);
        QFETCH(bool, resume);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QVERIFY(startSim());
        ToolResult r = run({"flash", "--port", device, path("eight.hex")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        if (resume) {
            // Cut while reading back: the boot loader listens, the flash is whole.
            sim.write("press\n");
            QTRY_VERIFY(ProgramPresses(simLog()) == 2);
        }
        const qsizetype from = simLog().size();
        r = run(QStringList{"verify", "--port", device} +
                (resume ? QStringList{"--resume"} : QStringList{}) + QStringList{path(file)});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
        QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
        // "E" started the firmware; it may reach the controller after the speed went back.
        QTRY_VERIFY(simLog().indexOf("firmware started", from) > 0);
        const QString sent = CommandLetters(BootLoaderTraffic(simLog(), from));
        QVERIFY2(QRegularExpression("^PA(R){1024}E?$").match(sent).hasMatch(),
                 qPrintable(sent.right(40)));
        // The flash is as it was.
        r = run({"verify", "--port", device, path("eight.hex")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    }
};

QTEST_GUILESS_MAIN(FlashResumeTest)
#include "FlashResumeTest.moc"
