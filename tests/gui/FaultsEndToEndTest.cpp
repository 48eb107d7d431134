// The real window against tq6-sim with the simulator's faults: a line with noise, lost and
// damaged replies, a controller that falls silent and comes back, a line that goes away, and a
// second program on the same port. Nothing crashes, nothing spins, and what the window shows
// is what the controller said.
#include "PageTestDoubles.h"
#include "SimulatedStation.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

namespace {
// The simulated controller's factory values for radio 1, as the pages show them.
const QStringList kLimits{"2000",  "3600",  "4000",  "5450",  "7300",  "10150",
                          "14350", "18168", "21450", "24990", "29700", "54000"};
const QStringList kBands{"160", "80", "75", "60", "40", "30", "20", "17", "15", "12", "10", "6"};
} // namespace

class FaultsEndToEndTest : public QObject {
    Q_OBJECT

    SimulatedStation station;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;

    TfmMain& w() { return *station.window; }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            LinkOf(w()).tick();
    }
    // After the link-up loads: each field shows nothing yet or the controller's true value.
    void fieldsHoldOnlyTrueValues() {
        for (int b = 0; b < kBands.size(); ++b) {
            const QString shown = Find<QLineEdit>(w(), "ed" + kBands[b])->text();
            QVERIFY2(shown.isEmpty() || shown == kLimits[b], qPrintable(kBands[b] + ": " + shown));
        }
        for (int n = 1; n <= 8; ++n) {
            const QString shown = Find<QLineEdit>(w(), QString("edAntName%1").arg(n))->text();
            QVERIFY2(shown.isEmpty() || shown == QString("Antenna %1 ").arg(n),
                     qPrintable(QString::number(n) + ": " + shown));
        }
    }

private slots:
    void cleanup() { station.stop(); }

    // Lost replies and noise between them: the link comes up, and every value the pages took
    // is the controller's (a noise burst ends at its own carriage return and is dropped).
    void noisyLineDuringLinkUp_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("noise") << QStringList{"--noise", "0.5", "--seed", "7"};
        QTest::newRow("lost replies") << QStringList{"--drop-replies", "0.3", "--seed", "3"};
        QTest::newRow("both") << QStringList{"--noise", "0.3", "--drop-replies", "0.2"};
    }
    void noisyLineDuringLinkUp() {
        QFETCH(QStringList, faults);
        QVERIFY(station.start(faults, &dialogs));
        QVERIFY(station.connected(30000));
        // Loading again fills in what was lost; a lost reply just leaves its field as it was.
        for (int i = 0; i < 3; ++i)
            Find<QAbstractButton>(w(), "btnLoadSegments")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Find<QLineEdit>(w(), "ed6")->text().isEmpty(), 20000);
        fieldsHoldOnlyTrueValues();
    }

    // Damaged replies carry no checksum a tool could check, so a changed digit may show; but
    // a damaged frame never stops the link, and nothing crashes.
    void damagedRepliesDuringLinkUp() {
        QVERIFY(station.start({"--corrupt-replies", "0.3", "--seed", "11"}, &dialogs));
        QVERIFY(station.connected(30000));
        Find<QAbstractButton>(w(), "btnLoadSegments")->click();
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(w()).filter("Upper limit").size() >= 12, 20000);
    }

    // The controller stops answering (its process stopped) and comes back: the link is lost
    // on the 301st tick without an answer and found again by the next answered poll, with no
    // second run of page loads.
    void controllerFallsSilentAndComesBack() {
        QVERIFY(station.start({}, &dialogs));
        QVERIFY(station.connected());
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(w()).contains("Upper limit for 6M received"), 20000);
        Find<QTimer>(w(), "Timer1")->stop();
        const qint64 pid = station.sim->processId();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        ticks(301);
        QCOMPARE(LedText(w()), QString("Disconected"));
        QCOMPARE(LogLines(w()).last(), QString("Link lost: no answer for 15 s"));
        const qsizetype linesBefore = LogLines(w()).size();
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        // Polls go on every 51 ticks; the queued ones are answered now.
        ticks(51);
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(w()).last().startsWith("Connected to "), 20000);
        ticks(1);
        QCOMPARE(LedText(w()), QString("Connected"));
        // No loads again: nothing but the link line was added.
        QCOMPARE(LogLines(w()).mid(linesBefore), QStringList{"Connected to " + station.device});
    }

    // The line goes away while connected: the port is closed, the link shown as lost.
    void lineVanishesWhileConnected() {
        QVERIFY(station.start({"--vanish-after", "2"}, &dialogs));
        QVERIFY(station.connected());
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(w()).last().startsWith("Lost the port "), 20000);
        QCOMPARE(LedText(w()), QString("Disconected"));
        QCOMPARE(OpenCount(station.device), 0);
    }

    // A second tq6config on the same port is told the port is in use; the first one's link
    // goes on undisturbed.
    void secondInstanceOnThePort() {
        QVERIFY(station.start({}, &dialogs));
        QVERIFY(station.connected());
        const QString log = dir.filePath("second.log");
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.start(TQ6CONFIG_PATH, {"--port", station.device, "--log-file", log});
        QVERIFY(second.waitForStarted());
        const auto told = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) &&
                   f.readAll().contains("Another program is using it");
        };
        QTRY_VERIFY_WITH_TIMEOUT(told(), 30000);
        second.kill();
        second.waitForFinished();
        // The first still talks to the controller.
        const qsizetype before = LogLines(w()).size();
        Find<QAbstractButton>(w(), "btnLoadRelays")->click(); // the Radio page's Load
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(w()).mid(before).contains("Radio configuration received"),
                                 20000);
        QCOMPARE(LedText(w()), QString("Connected"));
    }
};

QTEST_MAIN(FaultsEndToEndTest)
#include "FaultsEndToEndTest.moc"
