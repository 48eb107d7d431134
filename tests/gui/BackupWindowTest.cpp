// File > Backup... and File > Restore... in the window, from the keyboard, against tq6-sim.
#include "Backup.h"
#include "Interruption.h"
#include "PageTestDoubles.h"
#include "Sections.h"
#include "SimulatedStation.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace tq6;

namespace {
// Bytes on the line (either way) after which the simulator goes away in the middle of a
// restore: past the restore's read of the controller, before its last write.
constexpr int kCloseAfterBytes = 11000;
} // namespace

class BackupWindowTest : public QObject {
    Q_OBJECT

    SimulatedStation station;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;

    TfmMain& w() { return *station.window; }
    bool start(const QStringList& faults = {}) {
        if (!station.start(QStringList{"--state", dir.filePath("controller.state")} + faults,
                           &dialogs) ||
            !station.connected())
            return false;
        w().activateWindow();
        return QTest::qWaitForWindowActive(&w());
    }
    // The menu's keyboard shortcut runs the whole operation before it returns. Shortcuts go
    // to the active window; the progress dialog of an earlier operation may have been that.
    void press(Qt::Key key) {
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        QTest::keyClick(&w(), key, Qt::ControlModifier);
    }
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool write(const QString& path, const QByteArray& data) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
    // The frames the window sent that write a section, by message code, in the order sent,
    // from the simulator's record of the line (--verbose). A write sent again at once is one
    // write: on a busy machine its confirmation may come after the tool's short wait, and the
    // tool repeats it.
    QList<int> writesSent(const QString& simLog) {
        QString line;
        for (const QByteArray& entry : read(simLog).split('\n')) {
            const qsizetype at = entry.indexOf("host-> ");
            if (at >= 0)
                line += QString::fromLatin1(entry.mid(at + 7));
        }
        QList<int> codes;
        QString previous;
        const QRegularExpression frame("\\[R[0-9A-F]{2}T([0-9A-F]{2})H[^\\]]*\\]");
        for (auto it = frame.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int code = m.captured(1).toInt(nullptr, 16);
            for (const Msg write :
                 {Msg::RadioSetupWrite, Msg::AntennaNameWrite, Msg::AntennaTableWrite,
                  Msg::RelayTableWrite, Msg::SegmentLimitWrite})
                if (code == tq6::code(write) && m.captured(0) != previous) {
                    codes << code;
                    previous = m.captured(0);
                }
        }
        return codes;
    }
    // Runs `action` of the window's menu, which shows the comparison's dialog and waits until
    // it is closed: its text, as the dialog showed it, and the dialog is closed with its button.
    QString compareThroughMenu() {
        QString shown = "(no dialog)";
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* dialog = w().findChild<QDialog*>("CompareDialog");
            if (!dialog || !dialog->isVisible())
                return;
            watch.stop();
            shown = dialog->findChild<QPlainTextEdit*>("CompareText")->toPlainText();
            QTest::mouseClick(dialog->findChild<QPushButton*>("CompareClose"), Qt::LeftButton);
        });
        watch.start();
        Find<QAction>(w(), "actionCompare")->trigger();
        watch.stop();
        return shown;
    }

    // A backup of the controller as it is, taken through the menu.
    std::optional<StationBackup> takeBackup(const QString& name) {
        dialogs.backupFiles = {dir.filePath(name)};
        press(Qt::Key_B);
        return BackupFromJson(read(dir.filePath(name))).backup;
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        dialogs = ScriptedDialogs();
    }
    void cleanup() {
        station.stop();
        QFile::remove(dir.filePath("controller.state"));
    }

    void backupOfAllFourRadios() {
        QVERIFY(start());
        const auto backup = takeBackup("station.json");
        QVERIFY(backup);
        QCOMPARE(dialogs.calls.front().operation, QString("AskBackupFile"));
        QCOMPARE(backup->radios.size(), std::size_t(4));
        QVERIFY(backup->firmwareVersion.has_value());
        QCOMPARE(LogLines(w()).last(),
                 "Backup of radios 1 to 4 written to " + dir.filePath("station.json"));
        // Everything is usable again afterwards.
        QVERIFY(Find<QWidget>(w(), "PageControl1")->isEnabled());
        QVERIFY(Find<QWidget>(w(), "gbComm")->isEnabled());
        QCOMPARE(LedText(w()), QString("Connected"));
    }

    // A restore writes the file's values, and the pages show what the controller now holds.
    void restoreShowsTheNewValues() {
        QVERIFY(start());
        auto backup = takeBackup("before.json");
        QVERIFY(backup);
        backup->radios[0].bandLimitsKHz[0] = 1900;
        backup->radios[0].antennaNames[2] = "Beam 20m  ";
        QVERIFY(write(dir.filePath("changed.json"), BackupToJson(*backup)));
        dialogs.backupFiles = {dir.filePath("changed.json")};
        dialogs.confirmations = {true};
        press(Qt::Key_R);
        const QStringList log = LogLines(w());
        QVERIFY2(log.contains("Restore from changed.json complete: 2 sections written and "
                              "confirmed"),
                 qPrintable(log.join('\n')));
        QCOMPARE(log.last(), QString("18 sections already as in the file, not written"));
        QTRY_COMPARE(Find<QLineEdit>(w(), "ed160")->text(), QString("1900"));
        QTRY_COMPARE(Find<QLineEdit>(w(), "edAntName3")->text(), QString("Beam 20m  "));
        QCOMPARE(takeBackup("after.json")->radios, backup->radios);
    }

    // Nothing is sent for a file that is refused, nor when the operator says no.
    void refusedOrDeclinedRestoreChangesNothing() {
        QVERIFY(start());
        const auto before = takeBackup("before.json");
        QVERIFY(before);
        auto changed = *before;
        changed.radios[1].bandLimitsKHz[5] = 12345;
        QVERIFY(write(dir.filePath("changed.json"), BackupToJson(changed)));
        dialogs.backupFiles = {dir.filePath("changed.json")};
        dialogs.confirmations = {false};
        press(Qt::Key_R);
        QCOMPARE(dialogs.calls.back().operation, QString("AskConfirmation"));

        QVERIFY(
            write(dir.filePath("bad.json"), "{\"format\": \"tq6config-backup\", \"version\": 9}"));
        dialogs.backupFiles = {dir.filePath("bad.json")};
        press(Qt::Key_R);
        QCOMPARE(dialogs.calls.back().operation, QString("ReportError"));
        QVERIFY(dialogs.calls.back().text.contains("Nothing was sent to the controller."));
        QCOMPARE(takeBackup("after.json")->radios, before->radios);
    }

    // The line goes away in the middle: the operator is told what was written and what not.
    void restoreThatStopsSaysWhatWasWritten() {
        QVERIFY(start());
        auto backup = takeBackup("before.json");
        QVERIFY(backup);
        station.stop();
        // Every setup and every band limit differs: the restore writes them after it has read
        // the controller.
        for (RadioBackup& r : backup->radios) {
            r.setup.aux = (r.setup.aux + 1) % 5;
            for (auto& limit : r.bandLimitsKHz)
                limit = std::uint16_t(limit + 7);
        }
        QVERIFY(write(dir.filePath("changed.json"), BackupToJson(*backup)));
        QVERIFY(start({"--close-after-bytes", QString::number(kCloseAfterBytes)}));
        dialogs.backupFiles = {dir.filePath("changed.json")};
        dialogs.confirmations = {true};
        press(Qt::Key_R);
        const QString report = dialogs.calls.back().text;
        QCOMPARE(dialogs.calls.back().operation, QString("ReportError"));
        QVERIFY2(report.startsWith("The restore stopped: "), qPrintable(report));
        QVERIFY(report.contains("Written and confirmed: radio 1 radio setup"));
        QVERIFY(report.contains("Unchanged: radio 1 antenna names, "));
        QVERIFY(report.contains("Not written: "));
        QVERIFY(Find<QWidget>(w(), "gbComm")->isEnabled());
    }

    // A signal (a desktop logout, Ctrl+C in the starting terminal) during a restore: the
    // section in flight is finished and confirmed, the log says what was written and what not,
    // the port is closed, and the window ends with status 8. The controller holds exactly
    // what the log says.
    void interruptedRestoreSaysWhatWasWritten_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void interruptedRestoreSaysWhatWasWritten() {
        QFETCH(int, signal);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        int quitWith = -1;
        station.quit = [&quitWith](int status) { quitWith = status; };
        QVERIFY(start({"--pace"}));
        const auto before = takeBackup("before.json");
        QVERIFY(before);
        StationBackup changed = *before;
        for (RadioBackup& r : changed.radios)
            for (auto& limit : r.bandLimitsKHz)
                limit = std::uint16_t(limit + 7);
        for (RadioBackup& r : changed.radios)
            r.setup.aux = (r.setup.aux + 1) % 5;
        QVERIFY(write(dir.filePath("changed.json"), BackupToJson(changed)));

        // As the program's start wires it: the real signal, caught and handed to the window.
        Interruption interruption;
        QVERIFY(interruption.installed());
        connect(&interruption, &Interruption::interrupted, &w(), [this](int number, int count) {
            w().Interrupt(Interruption::Name(number), count);
        });
        // Sent once two sections are written and confirmed, from inside the restore's own
        // waits.
        bool sent = false;
        QTimer watch;
        watch.setInterval(2);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* progress = w().findChild<QProgressDialog*>("BackupProgress");
            // Two sections written: the restore reads the controller first.
            if (!sent && progress && progress->isVisible() &&
                progress->labelText().startsWith("Wrote") && progress->value() >= 2) {
                sent = true;
                ::raise(signal);
            }
        });
        watch.start();
        dialogs.backupFiles = {dir.filePath("changed.json")};
        dialogs.confirmations = {true};
        press(Qt::Key_R);
        watch.stop();
        QVERIFY(sent);
        QCOMPARE(quitWith, 8);
        QCOMPARE(dialogs.calls.back().operation, QString("AskConfirmation")); // no box after it

        const QStringList log = LogLines(w());
        QCOMPARE(log.last(), "Stopped by " + name);
        QVERIFY(log.contains("Closed the port " + station.device));
        QVERIFY(log.contains("Stopped by " + name + ": the restore from changed.json stopped."));
        const auto listed = [&log](const QString& heading) {
            for (const QString& line : log)
                if (line.startsWith(heading)) {
                    QString items = line.mid(heading.size());
                    items.chop(1); // the full stop
                    return items == "nothing" ? QStringList() : items.split(", ");
                }
            return QStringList{"(no line " + heading + ")"};
        };
        const QStringList written = listed("Written and confirmed: ");
        const QStringList unchanged = listed("Unchanged: ");
        const QStringList notWritten = listed("Not written: ");
        QVERIFY2(written.size() >= 2, qPrintable(log.join('\n')));
        QVERIFY2(!notWritten.isEmpty(), qPrintable(log.join('\n')));
        // The file differs in the setup and the band limits of each radio: the rest is as
        // the controller holds it.
        QCOMPARE(unchanged.size(), qsizetype(12));
        QCOMPARE(written.size() + notWritten.size(), qsizetype(8));

        // The controller, read by the window started again, holds what the log says.
        QVERIFY(station.openWindow(&dialogs));
        QVERIFY(station.connected());
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        const auto after = takeBackup("after.json");
        QVERIFY(after);
        for (std::size_t i = 0; i < after->radios.size(); ++i) {
            const RadioBackup& now = after->radios[i];
            const int radio = now.radio;
            const bool setupWritten =
                written.contains(DescribeItem(radio, BackupSection::RadioSetup));
            QCOMPARE(now.setup, (setupWritten ? changed : *before).radios[i].setup);
            const bool limitsWritten =
                written.contains(DescribeItem(radio, BackupSection::BandLimits));
            QCOMPARE(now.bandLimitsKHz,
                     (limitsWritten ? changed : *before).radios[i].bandLimitsKHz);
        }
    }

    // Over a line that garbles every reply, no value is reported the same twice: no file, and
    // the operator is told which section could not be read.
    void noisyLineWritesNoBackup() {
        QVERIFY(start({"--corrupt-replies", "1"}));
        dialogs.backupFiles = {dir.filePath("noisy.json")};
        press(Qt::Key_B);
        QCOMPARE(dialogs.calls.back().operation, QString("ReportError"));
        const QString report = dialogs.calls.back().text;
        QVERIFY2(report.startsWith("The backup was not written: The controller's replies for "
                                   "radio 1 "),
                 qPrintable(report));
        QVERIFY2(report.contains(" did not agree over 5 reads"), qPrintable(report));
        QVERIFY(!QFile::exists(dir.filePath("noisy.json")));
        QVERIFY(Find<QWidget>(w(), "PageControl1")->isEnabled());
    }

    // File > Compare with Backup...: a file changed in one band limit shows that band with
    // both values; an unchanged one shows no differences. Neither writes anything.
    void compareWithBackup_data() {
        QTest::addColumn<int>("band"); // 0: the file as the controller holds it
        QTest::newRow("one band limit changed") << 2;
        QTest::newRow("unchanged") << 0;
    }
    void compareWithBackup() {
        QFETCH(int, band);
        const QString simLog = dir.filePath("sim.log");
        QVERIFY(station.start({"--state", dir.filePath("controller.state"), "--verbose"}, &dialogs,
                              simLog));
        QVERIFY(station.connected());
        const auto before = takeBackup("before.json");
        QVERIFY(before);
        StationBackup file = *before;
        QString expected = "The controller holds what file.json holds.";
        QString summary = "Compared with file.json: no differences";
        if (band > 0) {
            std::uint16_t& limit = file.radios[2].bandLimitsKHz[std::size_t(band - 1)];
            const std::uint16_t held = limit;
            limit = std::uint16_t(held + 7);
            expected = QStringLiteral("Radio 3, band limits:\n  80M: controller: %1 kHz, file: "
                                      "%2 kHz")
                           .arg(held)
                           .arg(limit);
            summary = "Compared with file.json: 1 value differs in 1 section";
        }
        QVERIFY(write(dir.filePath("file.json"), BackupToJson(file)));
        dialogs.backupFiles = {dir.filePath("file.json")};
        QCOMPARE(compareThroughMenu(), expected);
        QCOMPARE(LogLines(w()).last(), summary);
        QCOMPARE(writesSent(simLog), QList<int>{});
        QCOMPARE(takeBackup("after.json")->radios, before->radios);
        QVERIFY(Find<QWidget>(w(), "PageControl1")->isEnabled());
    }

    // A file the restore would refuse is refused by the comparison too: nothing is read.
    void compareRefusesABadFile() {
        QVERIFY(start());
        QVERIFY(
            write(dir.filePath("bad.json"), "{\"format\": \"tq6config-backup\", \"version\": 9}"));
        dialogs.backupFiles = {dir.filePath("bad.json")};
        Find<QAction>(w(), "actionCompare")->trigger();
        QCOMPARE(dialogs.calls.back().operation, QString("ReportError"));
        QVERIFY(dialogs.calls.back().text.contains("Nothing was sent to the controller."));
        QVERIFY(!w().findChild<QDialog*>("CompareDialog"));
    }

    // The window's restore writes only the sections the controller holds otherwise.
    void restoreWritesOnlyWhatDiffers_data() {
        QTest::addColumn<bool>("changeLimit");
        QTest::addColumn<QList<int>>("writes");
        QTest::addColumn<QStringList>("summary");
        QTest::newRow("unchanged") << false << QList<int>{}
                                   << QStringList{"Restore from file.json complete: 0 sections "
                                                  "written and confirmed",
                                                  "20 sections already as in the file, not "
                                                  "written"};
        QTest::newRow("one band limit")
            << true << QList<int>(12, tq6::code(Msg::SegmentLimitWrite))
            << QStringList{"Restore from file.json complete: 1 section written and confirmed",
                           "19 sections already as in the file, not written"};
    }
    void restoreWritesOnlyWhatDiffers() {
        QFETCH(bool, changeLimit);
        QFETCH(QList<int>, writes);
        QFETCH(QStringList, summary);
        const QString simLog = dir.filePath("sim.log");
        QVERIFY(station.start({"--state", dir.filePath("controller.state"), "--verbose"}, &dialogs,
                              simLog));
        QVERIFY(station.connected());
        const auto before = takeBackup("before.json");
        QVERIFY(before);
        StationBackup file = *before;
        if (changeLimit)
            file.radios[1].bandLimitsKHz[4] = std::uint16_t(file.radios[1].bandLimitsKHz[4] + 7);
        QVERIFY(write(dir.filePath("file.json"), BackupToJson(file)));
        dialogs.backupFiles = {dir.filePath("file.json")};
        dialogs.confirmations = {true};
        press(Qt::Key_R);
        QCOMPARE(LogLines(w()).mid(LogLines(w()).size() - 2), summary);
        QCOMPARE(writesSent(simLog), writes);
        QCOMPARE(takeBackup("after.json")->radios, file.radios);
    }

    void backupNeedsAConnection() {
        QVERIFY(station.start({}, &dialogs));
        ClickPort(w(), "Disable");
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        press(Qt::Key_B);
        QCOMPARE(dialogs.calls.size(), std::size_t(1));
        QCOMPARE(dialogs.calls[0].operation, QString("ReportError"));
        QVERIFY(dialogs.calls[0].text.startsWith("The controller is not connected."));
    }
};

QTEST_MAIN(BackupWindowTest)
#include "BackupWindowTest.moc"
