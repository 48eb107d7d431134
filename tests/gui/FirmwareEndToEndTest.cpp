// Firmware updates through the real window and QSerialPort against tq6-sim on a
// pseudo-terminal: the boot loader is a separate process, as a controller would be.
#include "FakeBootLoader.h"
#include "MainForm.h"
#include "PageTestDoubles.h"
#include "RadioPage.h"
#include "SimulatorProcess.h"
#include "Uploader.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tq6;
using tq6::testing::HexText;
using tq6::testing::Pattern;

class FirmwareEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<TfmMain> w;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    QTimer fastTicks;

    struct Seen {
        bool commEnabled = true;
        int baud = 0;
        qint32 pollCountdown = -1;
        bool pollCountdownMoved = false;
        QStringList phases;
    } seen;

    bool startSim(const QStringList& faults) {
        sim = std::make_unique<SimulatorProcess>();
        QString error;
        const QString device = sim->start(QStringList{"--press-delay", "150"} + faults, &error);
        if (device.isEmpty()) {
            qWarning() << error;
            return false;
        }
        TfmMain::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        o.extraPorts = {device};
        w = std::make_unique<TfmMain>(o);
        w->setDialogs(&dialogs);
        w->show();
        connect(w->frmUploader1, &TfrmUploader::PhaseChanged, this, [this](const QString& phase) {
            seen.phases << phase;
            seen.commEnabled = seen.commEnabled && w->gbComm->isEnabled();
            seen.baud = w->Serial.baudRate();
            if (seen.pollCountdown < 0)
                seen.pollCountdown = w->link.PollCountdown;
            else if (w->link.PollCountdown != seen.pollCountdown)
                seen.pollCountdownMoved = true;
        });
        return w->ChoosePort(device);
    }
    bool connected() {
        return QTest::qWaitFor([&] { return w->ledComm->text() == "Connected"; }, 5000);
    }
    QString writeHex(const std::string& text, const QString& name = "TQ-6-test.hex") {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(text));
        return path;
    }
    // Time passes at a tick per 2 ms, for waits that are meant to run out.
    void driveTicksFast() {
        w->Timer1->stop();
        connect(&fastTicks, &QTimer::timeout, w.get(), &TfmMain::Timer1Timer, Qt::UniqueConnection);
        fastTicks.start(2);
    }
    void checkEndedUnlocked() {
        QVERIFY(!w->frmUploader1->UploadActive());
        QVERIFY(w->gbComm->isEnabled());
        QVERIFY(w->PageControl1->tabBar()->isEnabled());
        QVERIFY(w->radioPage->isEnabled());
        QCOMPARE(w->Serial.baudRate(), 57600);
        QVERIFY(w->Serial.isOpen());
        QVERIFY(w->frmUploader1->gbProgress->isHidden());
        QVERIFY(!w->frmUploader1->lblMessage->isHidden());
        QVERIFY(w->frmUploader1->btnStart->isEnabled());
    }
    QString message() const { return w->frmUploader1->lblMessage->text(); }
    QColor messageColour() const {
        return w->frmUploader1->lblMessage->palette().color(QPalette::Window);
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        seen = Seen{};
        dialogs.calls.clear();
    }
    void cleanup() {
        fastTicks.stop();
        w.reset();
        sim.reset();
    }

    void uploadsAndVerifies_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("no data") << 0;
        QTest::newRow("one page") << 0x100;
        QTest::newRow("one byte into the second page") << 0x101;
        QTest::newRow("whole flash") << 0x10000;
    }
    void uploadsAndVerifies() {
        QFETCH(int, size);
        QVERIFY(startSim({}));
        QVERIFY(connected());
        const auto data = Pattern(static_cast<std::size_t>(size), static_cast<unsigned>(size));
        w->frmUploader1->ChooseFile(writeHex(size ? HexText(data) : ":00000001FF\n"));
        w->frmUploader1->btnStartClick();
        QCOMPARE(message(), QString("Update complete"));
        QCOMPARE(messageColour(), QColor("#00FF00"));
        checkEndedUnlocked();
        QVERIFY(!seen.commEnabled);
        QCOMPARE(seen.baud, 19200);
        QVERIFY(!seen.pollCountdownMoved);
        QVERIFY(seen.phases.contains("Writing data"));
        QVERIFY(seen.phases.contains("Verifying data"));
        // The controller is back in its firmware at 57600 and answers polls again.
        QVERIFY(connected());
    }

    void secondUploadInTheSameRun() {
        QVERIFY(startSim({}));
        QVERIFY(connected());
        w->frmUploader1->ChooseFile(writeHex(HexText(Pattern(0x300, 1))));
        w->frmUploader1->btnStartClick();
        QCOMPARE(message(), QString("Update complete"));
        // The restarted firmware reports its version again once it is polled at 57600: only
        // then has the simulator seen the line leave the boot-loader speed.
        w->StatusPanel->clear();
        QVERIFY(QTest::qWaitFor([&] { return !w->StatusPanel->text().isEmpty(); }, 8000));
        // The same file name with new contents: the file is read again at Start.
        writeHex(HexText(Pattern(0x180, 2)));
        w->frmUploader1->btnStartClick();
        QCOMPARE(message(), QString("Update complete"));
        checkEndedUnlocked();
    }

    void failuresEndUnlocked_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("fastTime");
        QTest::addColumn<QString>("text");
        QTest::newRow("no button press")
            << QStringList{"--press-delay", "0"} << true << "Failed to enter program mode";
        QTest::newRow("question mark for an ack")
            << QStringList{"--bootloader-nak-after", "40"} << false << "upload failed";
        QTest::newRow("read-back differs")
            << QStringList{"--corrupt-readback", "0x1A3"} << false << "Verification failed at 01A3";
    }
    void failuresEndUnlocked() {
        QFETCH(QStringList, faults);
        QFETCH(bool, fastTime);
        QFETCH(QString, text);
        // --press-delay given twice: the later one counts.
        QVERIFY(startSim(faults));
        QVERIFY(connected());
        w->frmUploader1->ChooseFile(writeHex(HexText(Pattern(0x300, 7))));
        if (fastTime)
            driveTicksFast();
        w->frmUploader1->btnStartClick();
        QCOMPARE(message(), text);
        QCOMPARE(messageColour(), QColor("#FF0000"));
        checkEndedUnlocked();
    }

    void portVanishesMidTransfer() {
        QVERIFY(startSim({"--close-after-bytes", "2000"}));
        QVERIFY(connected());
        w->frmUploader1->ChooseFile(writeHex(HexText(Pattern(0x800, 3))));
        w->frmUploader1->btnStartClick();
        // Either the write fails at once or the missing ack runs out; both end unlocked.
        QVERIFY2(message() == "Com Port closed" || message() == "upload failed",
                 qPrintable(message()));
        QCOMPARE(messageColour(), QColor("#FF0000"));
        QVERIFY(!w->frmUploader1->UploadActive());
        QVERIFY(w->gbComm->isEnabled());
        QVERIFY(w->PageControl1->tabBar()->isEnabled());
        // The vanished port takes no new speed, but choosing a port again starts at 57600.
        QVERIFY(w->ChoosePort("Disable"));
        QCOMPARE(w->Serial.baudRate(), 57600);
    }

    // Closing the window while an upload runs asks first; yes cancels between two commands
    // and closes once the upload has ended, no leaves the upload running.
    void closingDuringAnUploadAsks_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void closingDuringAnUploadAsks() {
        QFETCH(bool, stop);
        QVERIFY(startSim({"--press-delay", "0"})); // nobody presses Program
        QVERIFY(connected());
        w->frmUploader1->ChooseFile(writeHex(HexText(Pattern(0x100, 4))));
        dialogs.confirmations = {stop};
        bool closedWhileRunning = true;
        QTimer::singleShot(300, w.get(), [&] {
            w->close();
            closedWhileRunning = !w->isVisible();
            if (!stop)
                driveTicksFast(); // let the prompt wait run out
        });
        w->frmUploader1->btnStartClick();
        QVERIFY(!closedWhileRunning);
        QCOMPARE(dialogs.calls.size(), std::size_t(1));
        QCOMPARE(dialogs.calls[0].operation, QString("AskConfirmation"));
        if (stop) {
            QVERIFY2(message().startsWith("Upload cancelled"), qPrintable(message()));
            QTRY_VERIFY(!w->isVisible());
        } else {
            QCOMPARE(message(), QString("Failed to enter program mode"));
            QVERIFY(w->isVisible());
        }
        QCOMPARE(w->Serial.baudRate(), 57600);
    }

    void refusedFileNeverReachesTheController() {
        QVERIFY(startSim({}));
        QVERIFY(connected());
        std::string hex = HexText(Pattern(0x40, 5));
        hex[12] = hex[12] == 'A' ? 'B' : 'A'; // a data digit changes: the checksum no longer fits
        w->frmUploader1->ChooseFile(writeHex(hex));
        w->frmUploader1->btnStartClick();
        QVERIFY2(message().contains("checksum"), qPrintable(message()));
        QVERIFY(!seen.phases.contains("Writing data"));
        checkEndedUnlocked();
        // The controller was never taken into its boot loader: it still answers polls.
        QCOMPARE(w->ledComm->text(), QString("Connected"));
    }
};

QTEST_MAIN(FirmwareEndToEndTest)
#include "FirmwareEndToEndTest.moc"
