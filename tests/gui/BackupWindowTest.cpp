// File > Backup... and File > Restore... in the window, from the keyboard, against tq6-sim.
#include "Backup.h"
#include "Interruption.h"
#include "PageTestDoubles.h"
#include "SimulatedStation.h"
#include "Sections.h"

#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace tq6;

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
        QVERIFY2(LogLines(w()).last().startsWith("Restore from changed.json complete: 20 sections"),
                 qPrintable(LogLines(w()).last()));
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
        QVERIFY(write(dir.filePath("changed.json"), BackupToJson(*backup)));
        QVERIFY(start({"--close-after-bytes", "4000"}));
        dialogs.backupFiles = {dir.filePath("changed.json")};
        dialogs.confirmations = {true};
        press(Qt::Key_R);
        const QString report = dialogs.calls.back().text;
        QCOMPARE(dialogs.calls.back().operation, QString("ReportError"));
        QVERIFY2(report.startsWith("The restore stopped: "), qPrintable(report));
        QVERIFY(report.contains("Written and confirmed: radio 1 radio setup"));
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
        // Sent once two sections are confirmed, from inside the restore's own waits.
        bool sent = false;
        QTimer watch;
        watch.setInterval(2);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* progress = w().findChild<QProgressDialog*>("BackupProgress");
            if (!sent && progress && progress->isVisible() && progress->value() >= 2) {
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
        const QStringList notWritten = listed("Not written: ");
        QVERIFY2(written.size() >= 2, qPrintable(log.join('\n')));
        QVERIFY2(!notWritten.isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(written.size() + notWritten.size(), qsizetype(20));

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
