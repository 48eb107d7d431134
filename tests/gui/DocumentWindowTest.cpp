// A configuration file opened in the window as a document: edited on the pages with no
// controller, undone, saved, and applied to the simulated controller (tq6-sim on a
// pseudo-terminal), all through the window's menus and keys.
#include "Backup.h"
#include "MessageCodes.h"
#include "OperatorActions.h"
#include "PageTestDoubles.h"
#include "SimulatedStation.h"
#include "ToolProcess.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tq6;

class DocumentWindowTest : public QObject {
    Q_OBJECT

    SimulatedStation station;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    QString simLog;

    TfmMain& w() { return *station.window; }
    bool start() {
        simLog = dir.filePath("sim.log");
        if (!station.start({"--state", dir.filePath("controller.state"), "--verbose"}, &dialogs,
                           simLog) ||
            !station.connected())
            return false;
        w().activateWindow();
        return QTest::qWaitForWindowActive(&w());
    }
    // A menu's shortcut, as the operator presses it in the window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        QTest::keyClick(&w(), key, modifiers);
    }
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool write(const QString& path, const QByteArray& data) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
    // Everything the simulator received from the tool (--verbose records the line).
    QByteArray fromHost() {
        QByteArray all;
        for (const QByteArray& entry : read(simLog).split('\n'))
            if (const qsizetype at = entry.indexOf("host-> "); at >= 0)
                all += entry.mid(at + 7);
        return all;
    }
    // The message codes of the section writes the simulator received, in order.
    QList<int> writesSent() {
        QList<int> codes;
        const QRegularExpression frame("\\[R[0-9A-F]{2}T([0-9A-F]{2})H");
        for (auto it = frame.globalMatch(QString::fromLatin1(fromHost())); it.hasNext();) {
            const int c = it.next().captured(1).toInt(nullptr, 16);
            for (const Msg m : {Msg::RadioSetupWrite, Msg::AntennaNameWrite, Msg::AntennaTableWrite,
                                Msg::RelayTableWrite, Msg::SegmentLimitWrite})
                if (c == code(m))
                    codes << c;
        }
        return codes;
    }
    // The controller as it is, through File > Backup.
    void takeBackup(const QString& path) {
        dialogs.backupFiles = {path};
        press(Qt::Key_B);
        QVERIFY(BackupFromJson(read(path)).backup);
    }
    void openConfiguration(const QString& path) {
        dialogs.configurationFiles = {path};
        press(Qt::Key_O);
    }
    // A click on the 40M limit, answered with `kHz`.
    void setLimit40(const QString& kHz) {
        QVERIFY(ShowPage(w(), "Segments"));
        dialogs.answers = {{true, kHz}};
        QTest::mouseClick(Find<QLineEdit>(w(), "ed40"), Qt::LeftButton);
    }
    QString undoText() { return Find<QAction>(w(), "actionUndo")->text(); }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        dialogs = ScriptedDialogs();
    }
    void cleanup() {
        station.stop();
        QFile::remove(dir.filePath("controller.state"));
    }

    // Open, change a band limit and an antenna name, Save As; the saved file differs from the
    // controller in exactly those two values; undoing both and saving gives the original
    // bytes; and nothing reached the port meanwhile.
    void editSaveUndoWithoutTheController() {
        QVERIFY(start());
        const QString original = dir.filePath("station.json");
        takeBackup(original);
        const QByteArray originalBytes = read(original);
        const QString limit40 = Find<QLineEdit>(w(), "ed40")->text();
        QVERIFY(!limit40.isEmpty());

        const QByteArray sentBefore = fromHost();
        openConfiguration(original);
        QCOMPARE(w().windowTitle(), "station.json[*] - " + TfmMain::kWindowCaption);
        QVERIFY(!w().isWindowModified());
        QCOMPARE(Find<QLabel>(w(), "DocumentStatus")->text(),
                 QString("Editing the file station.json, not the controller"));
        QVERIFY(!Find<QPushButton>(w(), "btnDefaultSegments")->isEnabled());
        QVERIFY(!Find<QWidget>(w(), "gbComm")->isEnabled());
        QVERIFY(!Find<QAction>(w(), "actionUndo")->isEnabled());

        setLimit40("7250");
        QCOMPARE(Find<QLineEdit>(w(), "ed40")->text(), QString("7250"));
        QCOMPARE(undoText(), QString("&Undo 40M limit, radio 1"));
        QVERIFY(w().isWindowModified());

        QVERIFY(ShowPage(w(), "Names"));
        dialogs.answers = {{true, "Loop 40m  "}};
        QTest::mouseClick(Find<QLineEdit>(w(), "edAntName2"), Qt::LeftButton);
        QCOMPARE(undoText(), QString("&Undo antenna 2 name, radio 1"));

        const QString edited = dir.filePath("edited.json");
        dialogs.configurationFiles = {edited};
        press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w().windowTitle(), "edited.json[*] - " + TfmMain::kWindowCaption);
        QVERIFY(!w().isWindowModified());
        const QByteArray editedBytes = read(edited);
        QVERIFY(editedBytes != originalBytes);
        QVERIFY(write(dir.filePath("kept.json"), editedBytes));

        // Undo both edits (from the keyboard) and save: the original bytes again.
        press(Qt::Key_Z);
        QCOMPARE(undoText(), QString("&Undo 40M limit, radio 1"));
        press(Qt::Key_Z);
        QCOMPARE(Find<QLineEdit>(w(), "ed40")->text(), limit40);
        QVERIFY(w().isWindowModified());
        QCOMPARE(Find<QAction>(w(), "actionRedo")->text(), QString("&Redo 40M limit, radio 1"));
        press(Qt::Key_S);
        QVERIFY(!w().isWindowModified());
        QCOMPARE(read(edited), originalBytes);

        // Not one byte reached the controller while the document was open.
        QCOMPARE(fromHost(), sentBefore);

        // Closing the document gives the window back to the controller.
        Find<QAction>(w(), "actionCloseConfiguration")->trigger();
        QCOMPARE(w().windowTitle(), TfmMain::kWindowCaption);
        QVERIFY(Find<QWidget>(w(), "gbComm")->isEnabled());
        QVERIFY(Find<QPushButton>(w(), "btnDefaultSegments")->isEnabled());

        // The saved file against the controller, which holds the original: exactly the two.
        station.window.reset();
        const auto diff =
            testing::Tool({"diff", dir.filePath("kept.json"), "--port", station.device});
        QCOMPARE(diff.exitCode, 7);
        const QStringList lines = diff.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(": controller ").size(), 2);
        QVERIFY2(diff.out.contains("radio 1 band limits, 40M: controller " + limit40 +
                                   " kHz; file 7250 kHz\n"),
                 qPrintable(diff.out));
        QVERIFY2(diff.out.contains("radio 1 antenna names, antenna 2: controller "),
                 qPrintable(diff.out));
        QVERIFY2(diff.out.contains("; file Loop 40m\n"), qPrintable(diff.out));
    }

    // A file opened and saved unchanged is byte for byte the same, also one not written by
    // this tool (other spacing, members in another order).
    void unchangedSaveKeepsTheBytes() {
        QVERIFY(start());
        const QString original = dir.filePath("station.json");
        takeBackup(original);
        auto backup = *BackupFromJson(read(original)).backup;
        QByteArray handMade = BackupToJson(backup).replace("\n      ", "\n\t");
        QVERIFY(BackupFromJson(handMade).backup);
        const QString path = dir.filePath("hand.json");
        QVERIFY(write(path, handMade));
        openConfiguration(path);
        QCOMPARE(w().windowTitle(), "hand.json[*] - " + TfmMain::kWindowCaption);
        press(Qt::Key_S);
        QCOMPARE(read(path), handMade);
        // A change and its undo: still the same bytes.
        setLimit40("7001");
        press(Qt::Key_Z);
        press(Qt::Key_S);
        QCOMPARE(read(path), handMade);
    }

    // A file a restore refuses is refused here too, with its words; the window stays as it was.
    void refusedFileIsNotOpened() {
        QVERIFY(start());
        const QString bad = dir.filePath("bad.json");
        QVERIFY(write(bad, "{\"format\": \"tq6config-backup\", \"version\": 9}"));
        openConfiguration(bad);
        QCOMPARE(dialogs.calls.back().operation, QString("ReportError"));
        const QString expected =
            bad + ": " + QString::fromStdString(BackupFromJson(read(bad)).error);
        QCOMPARE(dialogs.calls.back().text, expected);
        QCOMPARE(w().windowTitle(), TfmMain::kWindowCaption);
        QVERIFY(Find<QWidget>(w(), "gbComm")->isEnabled());
    }

    // Unsaved changes ask Save / Discard / Cancel before they could be lost.
    void unsavedChangesAskBeforeClosing() {
        QVERIFY(start());
        const QString original = dir.filePath("station.json");
        takeBackup(original);
        const QByteArray originalBytes = read(original);
        openConfiguration(original);
        setLimit40("7111");

        // Cancel: the window stays, with its changes.
        dialogs.saveChoices = {SaveChoice::Cancel};
        QVERIFY(!w().close());
        QCOMPARE(dialogs.calls.back().operation, QString("AskSaveChanges"));
        QVERIFY(w().isVisible());
        QVERIFY(w().isWindowModified());

        // Opening another file asks too; Cancel keeps this one.
        dialogs.saveChoices = {SaveChoice::Cancel};
        dialogs.configurationFiles = {original};
        press(Qt::Key_O);
        QCOMPARE(dialogs.calls.back().operation, QString("AskSaveChanges"));
        QVERIFY(w().isWindowModified());

        // Close Configuration with Save writes the change first.
        dialogs.saveChoices = {SaveChoice::Save};
        Find<QAction>(w(), "actionCloseConfiguration")->trigger();
        QCOMPARE(w().windowTitle(), TfmMain::kWindowCaption);
        QVERIFY(read(original) != originalBytes);
        QCOMPARE(BackupFromJson(read(original)).backup->radios[0].bandLimitsKHz[4], 7111);

        // Discard: the window closes and the file keeps what it had.
        openConfiguration(original);
        setLimit40("7222");
        const QByteArray saved = read(original);
        dialogs.saveChoices = {SaveChoice::Discard};
        QVERIFY(w().close());
        QCOMPARE(read(original), saved);
    }

    // Apply to Controller shows what differs, then writes only the differing sections; the
    // document stays open.
    void applyWritesOnlyTheDifferingSections() {
        QVERIFY(start());
        const QString original = dir.filePath("station.json");
        takeBackup(original);
        openConfiguration(original);
        setLimit40("7123");
        QVERIFY(Find<QAction>(w(), "actionApply")->isEnabled());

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
        dialogs.confirmations = {true};
        const QList<int> before = writesSent();
        Find<QAction>(w(), "actionApply")->trigger();
        watch.stop();
        QVERIFY2(shown.contains("Radio 1, band limits:"), qPrintable(shown));
        QVERIFY2(shown.contains("40M: controller: "), qPrintable(shown));
        QCOMPARE(shown.count(": controller: "), 1);
        const QStringList log = LogLines(w());
        QVERIFY2(log.contains("Restore from station.json complete: 1 section written and "
                              "confirmed"),
                 qPrintable(log.join('\n')));
        const QList<int> written = writesSent().mid(before.size());
        QVERIFY(!written.isEmpty());
        for (const int c : written)
            QCOMPARE(c, code(Msg::SegmentLimitWrite));
        // Still the document, and the line is quiet again.
        QCOMPARE(w().windowTitle(), "station.json[*] - " + TfmMain::kWindowCaption);
        QVERIFY(!Find<QWidget>(w(), "gbComm")->isEnabled());
        const QByteArray after = fromHost();
        setLimit40("7124");
        QCOMPARE(fromHost(), after);
    }
};

QTEST_MAIN(DocumentWindowTest)
#include "DocumentWindowTest.moc"
