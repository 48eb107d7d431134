// Firmware updates through the real window and QSerialPort against tq6-sim on a
// pseudo-terminal: the boot loader is a separate process, as a controller would be. The test
// acts as the operator: it chooses the file in the file dialog, clicks Start, and presses the
// simulated controller's Program button when the window asks for it.
#include "FakeBootLoader.h"
#include "MainForm.h"
#include "PageTestDoubles.h"
#include "SimLog.h"
#include "SimulatedStation.h"
#include "SimulatorProcess.h"
#include "ToolProcess.h"
#include "Uploader.h"
#include "WindowTestUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <vector>

using namespace tq6;
using tq6::testing::HexText;
using tq6::testing::Pattern;

namespace {
const QString kWaiting = QStringLiteral("Waiting for button press");

// What the serial port asks of the terminal driver, in order: drains, and speed changes with
// how many bytes the port still held unwritten at that moment.
struct LineEvent {
    unsigned speed = 0; // 0: a drain
    qint64 unwritten = 0;
};
std::vector<LineEvent>& speedLog() {
    static std::vector<LineEvent> log;
    return log;
}
QSerialPort*& watchedPort() {
    static QSerialPort* port = nullptr;
    return port;
}
unsigned Baud(speed_t s) {
    return s == B19200 ? 19200 : s == B57600 ? 57600 : s == B9600 ? 9600 : unsigned(s) + 1000000;
}
} // namespace

// The terminal calls of the C library, seen on their way from the serial port code. Defined
// in the test program, they take precedence over the library's for the whole process.
extern "C" int tcdrain(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "tcdrain"));
    if (watchedPort() && fd == int(watchedPort()->handle()))
        speedLog().push_back({0, 0});
    return real(fd);
}

extern "C" int tcsetattr(int fd, int action, const struct termios* settings) {
    static const auto real =
        reinterpret_cast<int (*)(int, int, const struct termios*)>(dlsym(RTLD_NEXT, "tcsetattr"));
    if (watchedPort() && fd == int(watchedPort()->handle())) {
        termios now{};
        if (::tcgetattr(fd, &now) == 0 && cfgetospeed(&now) != cfgetospeed(settings))
            speedLog().push_back({Baud(cfgetospeed(settings)), watchedPort()->bytesToWrite()});
    }
    return real(fd, action, settings);
}

class FirmwareEndToEndTest : public QObject {
    Q_OBJECT

    SimulatedStation station;
    SimulatorProcess* sim = nullptr;
    TfmMain* w = nullptr;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    QString device;
    QString simLog;

    // What the operator does when the window asks for the Program button.
    enum class AtPrompt { Press, Wait, LetTimeRunOut };
    AtPrompt atPrompt = AtPrompt::Press;

    struct Seen {
        bool commEnabled = true;
        unsigned speed = 0;
        QStringList phases;
    } seen;

    bool startSim(const QStringList& faults, bool verbose = true) {
        simLog = dir.filePath("sim.log");
        // Nobody presses Program but the test.
        QStringList args{"--press-delay", "0"};
        if (verbose)
            args << "--verbose";
        if (!station.start(args + faults, &dialogs, simLog))
            return false;
        sim = station.sim.get();
        w = station.window.get();
        device = station.device;
        connect(frame(), &TfrmUploader::PhaseChanged, this, [this](const QString& phase) {
            seen.phases << phase;
            seen.commEnabled = seen.commEnabled && Find<QWidget>(*w, "gbComm")->isEnabled();
            seen.speed = LineSpeedOf(device);
            if (phase != kWaiting)
                return;
            if (atPrompt == AtPrompt::Press) {
                sim->pressProgramButton();
            } else if (atPrompt == AtPrompt::LetTimeRunOut) {
                // Once the prompt wait runs (the next pass of the event loop), ten seconds of
                // ticks pass at once.
                QTimer::singleShot(0, w, [this] {
                    for (int i = 0; i < 201; ++i)
                        LinkOf(*w).tick();
                });
            }
        });
        return true;
    }
    TfrmUploader* frame() const { return Find<TfrmUploader>(*w, "frmUploader1"); }
    bool connected() const { return station.connected(); }
    QString writeHex(const std::string& text, const QString& name = "TQ-6-test.hex") {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(text));
        return path;
    }
    // Load, and the file chosen in the open dialog.
    void chooseFile(const QString& path) {
        dialogs.firmwareFiles = {path};
        QTest::mouseClick(Find<QPushButton>(*w, "btnLoadFile"), Qt::LeftButton);
        QCOMPARE(dialogs.calls.back().operation, QString("AskFirmwareFile"));
        QCOMPARE(Find<QLineEdit>(*w, "edFilename")->text(), QFileInfo(path).fileName());
    }
    // Start runs the whole upload inside the click and returns when it has ended.
    void start() { QTest::mouseClick(Find<QPushButton>(*w, "btnStart"), Qt::LeftButton); }
    void checkEndedUnlocked() {
        QVERIFY(Find<QWidget>(*w, "gbComm")->isEnabled());
        QVERIFY(Find<QTabWidget>(*w, "PageControl1")->tabBar()->isEnabled());
        QVERIFY(Find<QWidget>(*w, "shRadio")->isEnabled());
        QCOMPARE(LineSpeedOf(device), 57600u);
        QCOMPARE(OpenCount(device), 1);
        QVERIFY(Find<QWidget>(*w, "gbProgress")->isHidden());
        QVERIFY(!Find<QWidget>(*w, "lblMessage")->isHidden());
        QVERIFY(Find<QPushButton>(*w, "btnStart")->isEnabled());
    }
    QString message() const { return Find<QLabel>(*w, "lblMessage")->text(); }
    QColor messageColour() const {
        return Find<QLabel>(*w, "lblMessage")->palette().color(QPalette::Window);
    }
    // What the controller received from the Program press until the line left the boot
    // loader's speed, from the simulator's log. (Before the press the window may still send
    // a frame it had queued: it leaves at the old speed, but the simulator reads the speed
    // only when it reads the bytes.)
    QStringList hostLinesInBootLoader() const {
        QFile f(simLog);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("(no simulator log)")};
        QStringList lines;
        bool inLoader = false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.contains("Program button pressed"))
                inLoader = true;
            else if (line.contains("line speed") && !line.contains("line speed 19200"))
                inLoader = false;
            else if (inLoader && line.contains("host->"))
                lines << QString::fromLatin1(line.mid(line.indexOf("host->")));
        }
        return lines;
    }

    QString simLogText() const {
        QFile f(simLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    int ProgramPresses() const { return testing::ProgramPresses(simLogText()); }

    // Start, and `cut` done by the operator while the first upload writes its third page;
    // returns once the upload has ended.
    void startAndCutWhileWriting(const std::function<void()>& cut) {
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!message().startsWith("Writing page 2 of"))
                return;
            watch.stop();
            cut();
        });
        bool watched = false; // the first upload only
        connect(frame(), &TfrmUploader::PhaseChanged, &watch, [&](const QString& phase) {
            if (phase == "Writing data" && !std::exchange(watched, true))
                watch.start(5);
        });
        start();
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        seen = Seen{};
        atPrompt = AtPrompt::Press;
        dialogs = ScriptedDialogs();
    }
    void cleanup() {
        station.stop();
        w = nullptr;
        sim = nullptr;
    }

    void uploadsAndVerifies_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("one page") << 0x100;
        QTest::newRow("one byte into the second page") << 0x101;
        QTest::newRow("whole flash") << 0x10000;
    }
    void uploadsAndVerifies() {
        QFETCH(int, size);
        // The traffic log of a whole flash would be large; the small ones show the wire.
        const bool verbose = size < 0x1000;
        QVERIFY(startSim({}, verbose));
        QVERIFY(connected());
        const auto data = Pattern(static_cast<std::size_t>(size), static_cast<unsigned>(size));
        chooseFile(writeHex(HexText(data)));
        start();
        QCOMPARE(message(), QString("Update complete"));
        QCOMPARE(messageColour(), QColor("#00FF00"));
        checkEndedUnlocked();
        QVERIFY(!seen.commEnabled);
        QCOMPARE(seen.speed, 19200u);
        QVERIFY(seen.phases.contains("Writing data"));
        QVERIFY(seen.phases.contains("Verifying data"));
        if (verbose) {
            const QStringList atBootLoader = hostLinesInBootLoader();
            QVERIFY(!atBootLoader.isEmpty());
            for (const QString& line : atBootLoader)
                QVERIFY2(!line.contains("[R"), qPrintable(line)); // no poll, no request
        }
        // The controller is back in its firmware at 57600 and answers polls again.
        QVERIFY(connected());
    }

    // A file without a byte of firmware would only erase the flash: it is refused when it is
    // chosen, and Start cannot be pressed for it.
    void fileWithoutDataIsRefusedAtLoad_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only the end-of-file record") << QByteArray(":00000001FF\n");
        QTest::newRow("a backup's JSON")
            << QByteArray("{\n  \"format\": \"tq6config-backup\"\n}\n");
    }
    void fileWithoutDataIsRefusedAtLoad() {
        QFETCH(QByteArray, contents);
        QVERIFY(startSim({}));
        QVERIFY(connected());
        // A good file first: the refused one must not leave its Start behind.
        chooseFile(writeHex(HexText(Pattern(0x40, 3)), "TQ-6-good.hex"));
        QVERIFY(Find<QPushButton>(*w, "btnStart")->isEnabled());
        chooseFile(writeHex(contents.toStdString(), "TQ-6-empty.hex"));
        auto* info = Find<QLabel>(*w, "lblFileInfo");
        QVERIFY2(info->text().contains("TQ-6-empty.hex holds no data records"),
                 qPrintable(info->text()));
        auto* startButton = Find<QPushButton>(*w, "btnStart");
        QVERIFY(!startButton->isEnabled());
        start();
        QVERIFY(seen.phases.isEmpty());
        QCOMPARE(LedText(*w), QString("Connected"));
    }

    void secondUploadInTheSameRun() {
        QVERIFY(startSim({}));
        QVERIFY(connected());
        chooseFile(writeHex(HexText(Pattern(0x300, 1))));
        start();
        QCOMPARE(message(), QString("Update complete"));
        // The restarted firmware reports its version again once it is polled at 57600: only
        // then has the simulator seen the line leave the boot-loader speed.
        auto* status = Find<QLabel>(*w, "StatusPanel");
        status->clear();
        QTRY_VERIFY_WITH_TIMEOUT(!status->text().isEmpty(), 20000);
        // The same file name with new contents: the file is read again at Start.
        writeHex(HexText(Pattern(0x180, 2)));
        start();
        QCOMPARE(message(), QString("Update complete"));
        checkEndedUnlocked();
    }

    // The operator stops an update after some pages; the controller, whose boot loader keeps
    // listening, is left with half an image. Resume, offered only then, finishes it without a
    // Program press: the second update runs from "P" and ends verified. Afterwards the command
    // line finds the image in place.
    void resumeAfterCancel() {
        QVERIFY(startSim({"--speed-blind", "--pace"}));
        QVERIFY(connected());
        Find<QTabWidget>(*w, "PageControl1")->setCurrentWidget(Find<QWidget>(*w, "TabSheet1"));
        const QString file = writeHex(HexText(Pattern(0x800, 5)));
        chooseFile(file);
        auto* resume = Find<QPushButton>(*w, "btnResume");
        QVERIFY(resume->isHidden());
        startAndCutWhileWriting(
            [this] { QTest::mouseClick(Find<QPushButton>(*w, "btnCancel"), Qt::LeftButton); });
        QCOMPARE(message(), QString(texts::kCancelledInBootLoader));
        QVERIFY(resume->isVisible());
        QVERIFY(resume->isEnabled());
        QVERIFY(!resume->accessibleName().isEmpty());
        QVERIFY2(LogLines(*w).join('\n').contains("probably still in its boot loader"),
                 qPrintable(LogLines(*w).join('\n')));

        QTest::mouseClick(resume, Qt::LeftButton);
        QCOMPARE(message(), QString("Update complete"));
        QCOMPARE(messageColour(), QColor("#00FF00"));
        QVERIFY(resume->isHidden());
        QVERIFY(!seen.phases.mid(seen.phases.lastIndexOf(kWaiting) + 1).contains(kWaiting));
        QCOMPARE(ProgramPresses(), 1);
        checkEndedUnlocked();
        // The controller runs its firmware again and answers.
        QVERIFY(connected());
    }

    // An update the window left unfinished is finished from the command line once the window
    // has gone: the operator stops it (Cancel, or closing the window and confirming), the
    // window says how to finish, and `flash --resume` on the same port completes it without
    // anybody at the controller. verify then finds the image in place.
    void commandLineResumesTheWindowsUpdate_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Cancel clicked") << false;
        QTest::newRow("window closed during the update") << true;
    }
    void commandLineResumesTheWindowsUpdate() {
        QFETCH(bool, byClosing);
        QVERIFY(startSim({"--speed-blind", "--pace"}));
        QVERIFY(connected());
        Find<QTabWidget>(*w, "PageControl1")->setCurrentWidget(Find<QWidget>(*w, "TabSheet1"));
        const QString file = writeHex(HexText(Pattern(0x800, 9)));
        chooseFile(file);
        dialogs.confirmations = {true}; // "Stop it and close?"
        startAndCutWhileWriting([this, byClosing] {
            if (byClosing)
                w->close();
            else
                QTest::mouseClick(Find<QPushButton>(*w, "btnCancel"), Qt::LeftButton);
        });
        QCOMPARE(message(), QString(texts::kCancelledInBootLoader));
        QCOMPARE(ProgramPresses(), 1);
        // How to finish: Resume offered, and the advice in the log.
        QVERIFY(!Find<QPushButton>(*w, "btnResume")->isHidden());
        const QStringList lines = LogLines(*w);
        QVERIFY2(!lines.filter(QString::fromLatin1(texts::kResumeAdvice)).isEmpty(),
                 qPrintable(lines.join('\n')));
        if (!byClosing)
            w->close();
        QTRY_VERIFY(!w->isVisible());
        // The application ends with its last window, and lets go of the port.
        station.window.reset();
        w = nullptr;
        QCOMPARE(OpenCount(device), 0);

        const qsizetype cutAt = simLogText().size();
        const testing::ToolResult resumed =
            testing::Tool({"flash", "--resume", "--port", device, file});
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
        QVERIFY2(resumed.out.contains("Update complete"), qPrintable(resumed.out));
        QVERIFY2(!resumed.out.contains("Press Program"), qPrintable(resumed.out));
        QCOMPARE(ProgramPresses(), 1);
        // Paced, the exit command reaches the controller after the tool has gone.
        QTRY_VERIFY_WITH_TIMEOUT(simLogText().indexOf("firmware started", cutAt) > 0, 10000);

        // Read back once more, the long way, Program pressed when the tool asks.
        testing::RunningTool check({"verify", "--port", device, file});
        bool pressed = false;
        check.onOutput = [&] {
            if (!pressed && check.out.contains("Press Program button on PX-2")) {
                pressed = true;
                sim->pressProgramButton();
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(check.finished(), 120000);
        QVERIFY2(check.exitCode() == 0, qPrintable(check.out + check.err));
        QVERIFY2((check.out + check.err).contains(texts::kImageMatches),
                 qPrintable(check.out + check.err));
        QCOMPARE(ProgramPresses(), 2);
    }

    void failuresEndUnlocked_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("press");
        QTest::addColumn<QString>("text");
        QTest::newRow("no button press")
            << QStringList{} << false << "Failed to enter program mode";
        QTest::newRow("question mark for an ack")
            << QStringList{"--bootloader-nak-after", "40"} << true << "upload failed";
        QTest::newRow("read-back differs")
            << QStringList{"--corrupt-readback", "0x1A3"} << true << "Verification failed at 01A3";
    }
    void failuresEndUnlocked() {
        QFETCH(QStringList, faults);
        QFETCH(bool, press);
        QFETCH(QString, text);
        atPrompt = press ? AtPrompt::Press : AtPrompt::LetTimeRunOut;
        QVERIFY(startSim(faults));
        QVERIFY(connected());
        chooseFile(writeHex(HexText(Pattern(0x300, 7))));
        start();
        QCOMPARE(message(), text);
        QCOMPARE(messageColour(), QColor("#FF0000"));
        checkEndedUnlocked();
    }

    // The line goes away mid-upload (an unplugged adapter): the upload ends at once with the
    // phase's port-error text, not after an acknowledgement wait; the window is unlocked and
    // the port closed, so that nothing spins on it and it can be chosen again.
    void portVanishesMidTransfer_data() {
        QTest::addColumn<QString>("afterBytes");
        QTest::addColumn<QString>("text");
        // Bytes either way, the link-up's included: about 800 before the upload, then about
        // 6200 for writing eight pages and 3100 for reading them back.
        QTest::newRow("while writing") << "2000"
                                       << "Com Port closed";
        QTest::newRow("while reading back") << "8600"
                                            << "upload failed";
    }
    void portVanishesMidTransfer() {
        QFETCH(QString, afterBytes);
        QFETCH(QString, text);
        QVERIFY(startSim({"--close-after-bytes", afterBytes}));
        QVERIFY(connected());
        chooseFile(writeHex(HexText(Pattern(0x800, 3))));
        start();
        QCOMPARE(message(), text);
        QCOMPARE(messageColour(), QColor("#FF0000"));
        QVERIFY(Find<QWidget>(*w, "gbComm")->isEnabled());
        QVERIFY(Find<QTabWidget>(*w, "PageControl1")->tabBar()->isEnabled());
        QVERIFY(Find<QPushButton>(*w, "btnStart")->isEnabled());
        QCOMPARE(OpenCount(device), 0);
        QVERIFY(
            !LogLines(*w)
                 .filter(QRegularExpression("^Lost the port " + QRegularExpression::escape(device)))
                 .isEmpty());
        // The log says which command was under way, and then how to finish the update.
        const QStringList lines = LogLines(*w);
        QVERIFY2(lines.size() >= 2 && lines[lines.size() - 2].startsWith(
                                          "Upload failed: the port went away during "),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.last().contains("probably still in its boot loader"),
                 qPrintable(lines.last()));
        QCOMPARE(LedText(*w), QString("Disconected"));
    }

    // Every byte handed to the port leaves at the speed it was written for: a request queued
    // just before Start, and the boot loader's exit command, are written and drained before
    // the line changes speed.
    void speedChangesWaitForQueuedBytes() {
        QVERIFY(startSim({}));
        QVERIFY(connected());
        chooseFile(writeHex(HexText(Pattern(0x100, 8))));
        speedLog().clear();
        watchedPort() = Find<QSerialPort>(*w, "Serial");
        // A page's Load and then Start, before the event loop has written the request.
        Find<QAbstractButton>(*w, "btnLoadRelays")->click();
        start();
        watchedPort() = nullptr;
        QCOMPARE(message(), QString("Update complete"));
        QStringList changes;
        for (const LineEvent& e : speedLog())
            if (e.speed)
                changes << QString::number(e.speed);
        QCOMPARE(changes, (QStringList{"19200", "57600"}));
        for (std::size_t i = 0; i < speedLog().size(); ++i) {
            const LineEvent& e = speedLog()[i];
            if (!e.speed)
                continue;
            QVERIFY2(e.unwritten == 0, qPrintable(QString("%1 bytes not yet written at the change "
                                                          "to %2")
                                                      .arg(e.unwritten)
                                                      .arg(e.speed)));
            QVERIFY2(i > 0 && !speedLog()[i - 1].speed,
                     qPrintable("not drained before the change to " + QString::number(e.speed)));
        }
    }

    // Closing the window while an upload runs asks first. The question may stay open longer
    // than any wait of the upload: "No" lets the upload carry on and finish, "Yes" cancels it
    // between two commands and closes the window once it has ended.
    void closingDuringAnUploadAsks_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void closingDuringAnUploadAsks() {
        QFETCH(bool, stop);
        QVERIFY(startSim({}));
        QVERIFY(connected());
        chooseFile(writeHex(HexText(Pattern(0x400, 4))));
        dialogs.confirmations = {stop};
        // The operator thinks it over for longer than the acknowledgement wait (75 ticks).
        dialogs.whileOpen = [this] {
            for (int i = 0; i < 200; ++i)
                LinkOf(*w).tick();
        };
        bool asked = false;
        bool visibleAfterAnswer = false;
        connect(frame(), &TfrmUploader::PhaseChanged, this, [&](const QString& phase) {
            if (phase != "Writing data" || asked)
                return;
            asked = true;
            // The real close event, from the event loop while the upload waits for an ack.
            QTimer::singleShot(0, w, [&] {
                w->close();
                visibleAfterAnswer = w->isVisible();
            });
        });
        start();
        QVERIFY(asked);
        QVERIFY(visibleAfterAnswer);
        QCOMPARE(dialogs.calls.size(), std::size_t(2)); // the file, then the question
        QCOMPARE(dialogs.calls[1].operation, QString("AskConfirmation"));
        QVERIFY(dialogs.calls[1].text.startsWith("A firmware update is running."));
        if (stop) {
            QVERIFY2(message().startsWith("Upload cancelled"), qPrintable(message()));
            QTRY_VERIFY(!w->isVisible());
        } else {
            QCOMPARE(message(), QString("Update complete"));
            QVERIFY(w->isVisible());
        }
        QCOMPARE(LineSpeedOf(device), 57600u);
    }

    // Cancel in the middle of writing: the controller stays in its boot loader, and the
    // message saying so is shown whole on the Firmware page.
    void cancelWhileWriting() {
        QVERIFY(startSim({}));
        QVERIFY(connected());
        Find<QTabWidget>(*w, "PageControl1")->setCurrentWidget(Find<QWidget>(*w, "TabSheet1"));
        chooseFile(writeHex(HexText(Pattern(0x400, 6))));
        connect(frame(), &TfrmUploader::PhaseChanged, this, [this](const QString& phase) {
            if (phase == "Writing data")
                QTimer::singleShot(0, w, [this] {
                    QTest::mouseClick(Find<QPushButton>(*w, "btnCancel"), Qt::LeftButton);
                });
        });
        start();
        QCOMPARE(message(), QString("Upload cancelled: the controller stays in its boot loader "
                                    "until a new upload"));
        checkEndedUnlocked();
        auto* label = Find<QLabel>(*w, "lblMessage");
        const auto shownWhole = [label] {
            const QRect area = label->contentsRect();
            const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            return area.contains(label->fontMetrics().boundingRect(area, flags, label->text()));
        };
        QTRY_VERIFY(shownWhole());
    }

    // A file that cannot be a firmware image is refused at Start, before the controller is
    // touched, and never hangs the window or fills its memory; names are shown as they are.
    void refusedFileNeverReachesTheController_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        QTest::newRow("bad checksum") << "damaged"
                                      << "TQ-6-test.hex"
                                      << "bad checksum";
        QTest::newRow("markup in the name") << "damaged"
                                            << "<b>BOLD<img src=red.png><u>u.hex"
                                            << "<b>BOLD<img src=red.png><u>u.hex";
        QTest::newRow("gone by Start") << "removed"
                                       << "<h1>gone.hex"
                                       << "File not found: ";
        QTest::newRow("named pipe") << "fifo"
                                    << "TQ-6-pipe.hex"
                                    << "not a regular file";
        QTest::newRow("link to a device") << "zero"
                                          << "TQ-6-zero.hex"
                                          << "not a regular file";
        QTest::newRow("a gigabyte") << "huge"
                                    << "TQ-6-huge.hex"
                                    << "File too large";
    }
    void refusedFileNeverReachesTheController() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, says);
        QVERIFY(startSim({}));
        QVERIFY(connected());
        QString path = dir.filePath(name);
        if (kind == "damaged" || kind == "removed") {
            std::string hex = HexText(Pattern(0x40, 5));
            hex[12] = hex[12] == 'A' ? 'B' : 'A'; // a data digit changes: the checksum is wrong
            writeHex(hex, name);
        } else if (kind == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(qint64(1) << 30)); // sparse: no disk is used
        }
        chooseFile(path);
        if (kind == "removed")
            QVERIFY(QFile::remove(path));
        start();
        QVERIFY2(message().contains(says), qPrintable(message()));
        QVERIFY2(message().contains(name), qPrintable(message()));
        QCOMPARE(Find<QLabel>(*w, "lblMessage")->textFormat(), Qt::PlainText);
        QCOMPARE(messageColour(), QColor("#FF0000"));
        QVERIFY(!seen.phases.contains("Writing data"));
        checkEndedUnlocked();
        // The controller was never taken into its boot loader: it still answers polls.
        QCOMPARE(LedText(*w), QString("Connected"));
    }
};

QTEST_MAIN(FirmwareEndToEndTest)
#include "FirmwareEndToEndTest.moc"
