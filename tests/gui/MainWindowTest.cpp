#include "MainForm.h"
#include "MessageCodes.h"
#include "PageTestDoubles.h"
#include "RadioPage.h"
#include "ScriptedPeer.h"
#include "WindowTestUtil.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tq6;
using Received = ScriptedPeer::Received;

namespace {
constexpr std::uint8_t kRadio1 = 0x19;

QColor ledColour(const TfmMain& w) {
    return w.ledComm->palette().color(QPalette::Window);
}
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<TfmMain> w;
    QStringList systemPorts;

    // A window whose port list holds the peer's pseudo-terminal; the timer is stopped so that
    // tests drive ticks themselves.
    void makeWindow(bool manualTicks = true) {
        TfmMain::Options o;
        o.enumeratePorts = [this] { return systemPorts; };
        o.extraPorts = {peer->devicePath()};
        o.programPath = "/opt/tq6/tq6config";
        w = std::make_unique<TfmMain>(o);
        if (manualTicks)
            w->Timer1->stop();
        w->show();
    }
    void choosePeer() { QVERIFY(w->ChoosePort(peer->devicePath())); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            w->Timer1Timer();
    }
    // Lets the receive path run until the bytes written by the peer have been parsed.
    void settle() {
        QTest::qWait(30);
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        systemPorts.clear();
        peer = std::make_unique<ScriptedPeer>();
        QVERIFY(peer->ok());
    }
    void cleanup() {
        w.reset();
        peer.reset();
    }

    void startUp() {
        makeWindow();
        QCOMPARE(w->windowTitle(), QString("TQ-6 Halvorn Configuration v1.1"));
        QCOMPARE(w->size(), QSize(862, 327));
        QVERIFY(logLines(*w).isEmpty());
        QCOMPARE(w->StatusPanel->text(), QString());
        QCOMPARE(w->PageControl1->currentIndex(), 0);
        QCOMPARE(w->PageControl1->count(), 6);
        const QStringList tabs{"Radio",  "Names",    "Assign Antennas",
                               "Relays", "Segments", "Firmware"};
        const QStringList sheets{"shRadio",  "shAntennas", "shNames",
                                 "shRelays", "TabSheet2",  "TabSheet1"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(w->PageControl1->tabText(i), tabs[i]);
            QCOMPARE(w->PageControl1->widget(i)->objectName(), sheets[i]);
        }
        for (const char* name :
             {"gbComm", "ledComm", "lblComm", "CommListBox", "BitBtn1", "gbMessages", "MsgMemo",
              "PageControl1", "StatusBar", "cbRadioNumber", "gbRadioOptions", "gbNames",
              "gbAntennas", "gbRelays", "gbSegments"})
            QVERIFY2(w->findChild<QWidget*>(name), name);
        QCOMPARE(w->BitBtn1->text(), QString("Close App"));
        QCOMPARE(w->lblComm->text(), QString("Disabled"));
        QCOMPARE(w->ledComm->text(), QString("Disconnected"));
        QCOMPARE(w->palette().color(QPalette::Window), QColor("#8B4513"));
        QCOMPARE(w->gbComm->palette().color(QPalette::Window), QColor("#FFE4B5"));
        QCOMPARE(w->Serial.baudRate(), 57600);
        QVERIFY(!w->Serial.isOpen());
        // The first tick shows the disconnected state with its own spelling.
        ticks(1);
        QCOMPARE(w->ledComm->text(), QString("Disconected"));
        QCOMPARE(ledColour(*w), QColor("#FF0000"));
    }

    void portListWithoutPorts() {
        TfmMain::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        w = std::make_unique<TfmMain>(o);
        w->Timer1->stop();
        w->show();
        QCOMPARE(w->CommListBox->count(), 1);
        QCOMPARE(w->CommListBox->item(0)->text(), QString("Disable"));
        QVERIFY(w->CommListBox->item(0)->isSelected());
    }

    void iniPath_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("ini");
        QTest::newRow("no extension") << "/opt/tq6/tq6config"
                                      << "/opt/tq6/tq6config.ini";
        QTest::newRow("extension") << "/opt/tq6/tq6config.exe"
                                   << "/opt/tq6/tq6config.ini";
        QTest::newRow("two dots") << "/x/a.b.c"
                                  << "/x/a.b.ini";
        QTest::newRow("dot in directory") << "/x.y/prog"
                                          << "/x.y/prog.ini";
    }
    void iniPath() {
        QFETCH(QString, program);
        QFETCH(QString, ini);
        QCOMPARE(TfmMain::IniPathFor(program), ini);
    }

    void pollsGoOutAndFramesAreExact() {
        makeWindow();
        choosePeer();
        QCOMPARE(w->lblComm->text(), "Using " + peer->devicePath());
        QCOMPARE(w->link.LinkState, lsConnecting);
        ticks(1);
        QVERIFY(peer->waitForFrames(1));
        QCOMPARE(peer->rawReceived, std::string("[R19T03H]\r"));
        QCOMPARE(w->ledComm->text(), QString("Connecting..."));
        QCOMPARE(ledColour(*w), QColor("#F0F090"));
    }

    void fiveConnectPollsThenDisconnected() {
        makeWindow();
        choosePeer();
        ticks(25);
        QVERIFY(peer->waitForFrames(5));
        ticks(1);
        QCOMPARE(w->ledComm->text(), QString("Disconected"));
        settle();
        QCOMPARE(peer->received.size(), std::size_t(5));
        // Polling goes on every 51 ticks while the port stays open.
        ticks(5 + 51);
        QVERIFY(peer->waitForFrames(7));
    }

    void addressFollowsRadioNumber_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::string>("frame");
        QTest::newRow("radio 1") << 0 << QString() << std::string("[R19T03H]\r");
        QTest::newRow("radio 3") << 2 << QString() << std::string("[R1BT03H]\r");
        QTest::newRow("radio 4") << 3 << QString() << std::string("[R1CT03H]\r");
        QTest::newRow("typed text") << 0 << QString("Radio 9") << std::string("[R18T03H]\r");
    }
    void addressFollowsRadioNumber() {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(std::string, frame);
        makeWindow();
        w->radioPage->cbRadioNumber->setCurrentIndex(index);
        if (!typed.isEmpty())
            w->radioPage->cbRadioNumber->setEditText(typed);
        choosePeer();
        ticks(1);
        QVERIFY(peer->waitForFrames(1));
        QCOMPARE(peer->rawReceived, frame);
    }

    void replyForAnotherRadioIsDropped() {
        makeWindow();
        w->radioPage->cbRadioNumber->setCurrentIndex(2);
        choosePeer();
        peer->reply(code(Msg::StatusReply), 0x19, {1});
        settle();
        QCOMPARE(w->link.LinkState, lsConnecting);
        peer->reply(code(Msg::FirmwareVersionReport), 0x1B, {'v', '2'});
        settle();
        QCOMPARE(w->StatusPanel->text(), QString("TQ-6 Firmware Version:  v2"));
    }

    // The link-up: a reply to the first poll loads four pages 200 ms apart, then "Connected".
    void linkUpLoadsFourPages() {
        makeWindow(false);
        peer->onRequest(code(Msg::StatusPoll), [](const RequestFrame&) {
            return FormatReply(code(Msg::StatusReply), kRadio1, {1});
        });
        choosePeer();
        auto loadsSeen = [&] {
            int n = 0;
            for (auto c : peer->codes())
                n += c != code(Msg::StatusPoll);
            return n;
        };
        QVERIFY(QTest::qWaitFor([&] { return loadsSeen() == 4; }, 4000));
        const auto c = peer->codes();
        QCOMPARE(c[0], code(Msg::StatusPoll));
        std::vector<Received> loads;
        for (const auto& r : peer->received)
            if (r.frame.Code != code(Msg::StatusPoll))
                loads.push_back(r);
        QCOMPARE(loads.size(), std::size_t(4));
        QCOMPARE(loads[0].frame, (RequestFrame{0x19, code(Msg::RadioSetupRequest), {}}));
        QCOMPARE(loads[1].frame, (RequestFrame{0x19, code(Msg::AntennaTableRequest), {}}));
        QCOMPARE(loads[2].frame, (RequestFrame{0x19, code(Msg::AntennaNameRequest), {0}}));
        QCOMPARE(loads[3].frame, (RequestFrame{0x19, code(Msg::SegmentLimitRequest), {0}}));
        for (int i = 1; i < 4; ++i) {
            const qint64 gap = loads[i].atMs - loads[i - 1].atMs;
            // Four ticks of a coarse 50 ms timer, on a machine that may be busy.
            QVERIFY2(gap >= 120 && gap <= 600, qPrintable(QString::number(gap)));
        }
        QTRY_COMPARE(w->ledComm->text(), QString("Connected"));
        QCOMPARE(ledColour(*w), QColor("#00FF00"));
        // Polls answered meanwhile did not start a second run of loads.
        QTest::qWait(500);
        int loadRequests = 0;
        for (auto cd : peer->codes())
            loadRequests += cd == code(Msg::RadioSetupRequest);
        QCOMPARE(loadRequests, 1);
    }

    // A reply that arrives while the link-up handler waits inside its nested loop is handled
    // at once, not after the loads.
    void replyHandledDuringLinkUpWaits() {
        makeWindow(false);
        peer->onRequest(code(Msg::StatusPoll), [](const RequestFrame&) {
            return FormatReply(code(Msg::StatusReply), kRadio1, {1});
        });
        peer->onRequest(code(Msg::RadioSetupRequest), [](const RequestFrame&) {
            return FormatReply(code(Msg::FirmwareVersionReport), kRadio1, {'1', '.', '2'});
        });
        QString seenAtSecondLoad;
        peer->onRequest(code(Msg::AntennaTableRequest), [&](const RequestFrame&) {
            seenAtSecondLoad = w->StatusPanel->text();
            return std::string();
        });
        choosePeer();
        QTRY_COMPARE(w->ledComm->text(), QString("Connected"));
        QCOMPARE(seenAtSecondLoad, QString("TQ-6 Firmware Version:  1.2"));
    }

    void statusReplyPayloads_data() {
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<bool>("connects");
        QTest::newRow("one") << Bytes{1} << true;
        QTest::newRow("one and more") << Bytes{1, 0} << true;
        QTest::newRow("zero") << Bytes{0} << false;
        QTest::newRow("two") << Bytes{2} << false;
        QTest::newRow("empty") << Bytes{} << false;
    }
    void statusReplyPayloads() {
        QFETCH(Bytes, payload);
        QFETCH(bool, connects);
        makeWindow();
        choosePeer();
        ticks(26); // connecting gave up: a reply now connects without loads
        QCOMPARE(w->link.LinkState, lsDisconnected);
        settle();
        peer->clear();
        peer->reply(code(Msg::StatusReply), kRadio1, payload);
        settle();
        QCOMPARE(w->link.LinkState, connects ? lsConnected : lsDisconnected);
        QVERIFY(peer->received.empty()); // no page loads after a lost link
    }

    void lostOnThe301stTick() {
        makeWindow();
        choosePeer();
        ticks(26);
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        settle();
        QCOMPARE(w->link.LinkState, lsConnected);
        ticks(300);
        QCOMPARE(w->ledComm->text(), QString("Connected"));
        ticks(1);
        QCOMPARE(w->ledComm->text(), QString("Disconected"));
        // A late answer restores the link without loading pages.
        settle();
        peer->clear();
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        settle();
        ticks(1);
        QCOMPARE(w->ledComm->text(), QString("Connected"));
        settle();
        for (auto c : peer->codes())
            QCOMPARE(c, code(Msg::StatusPoll));
    }

    void disableClosesThePort() {
        makeWindow();
        choosePeer();
        ticks(26);
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        settle();
        w->StatusPanel->setText("TQ-6 Firmware Version:  x");
        QVERIFY(w->ChoosePort("Disable"));
        QVERIFY(!w->Serial.isOpen());
        QCOMPARE(w->StatusPanel->text(), QString());
        ticks(1);
        QCOMPARE(w->ledComm->text(), QString("Disconected"));
        QCOMPARE(w->lblComm->text(), "Using " + peer->devicePath());
        settle();
        peer->clear();
        ticks(120);
        settle();
        QVERIFY(peer->received.empty());
    }

    void portThatCannotBeOpened() {
        systemPorts = {"/dev/tq6-no-such-port"};
        makeWindow();
        QVERIFY(w->ChoosePort("/dev/tq6-no-such-port"));
        QVERIFY(!w->Serial.isOpen());
        QCOMPARE(w->lblComm->text(), QString("Disabled"));
        ticks(1);
        QCOMPARE(w->link.LinkState, lsDisconnected);
        QCOMPARE(w->ledComm->text(), QString("Disconected"));
    }

    void portListRefresh() {
        systemPorts = {"/dev/ttyUSB0"};
        makeWindow();
        QCOMPARE(w->CommListBox->count(), 3); // Disable, ttyUSB0, the extra port
        QCOMPARE(w->CommListBox->item(2)->text(), peer->devicePath());
        // Same count, other names: the list keeps its entries.
        systemPorts = {"/dev/ttyUSB1"};
        ticks(1);
        QCOMPARE(w->CommListBox->item(1)->text(), QString("/dev/ttyUSB0"));
        // A new adapter shows up within the poll rhythm; the extra port stays last.
        systemPorts = {"/dev/ttyUSB1", "/dev/ttyACM0"};
        ticks(50);
        QCOMPARE(w->CommListBox->count(), 3);
        ticks(1);
        QCOMPARE(w->CommListBox->count(), 4);
        QCOMPARE(w->CommListBox->item(3)->text(), peer->devicePath());
        systemPorts.clear();
        ticks(51);
        QCOMPARE(w->CommListBox->count(), 2);
    }

    void dispatchLogsAndIgnores_data() {
        QTest::addColumn<std::uint8_t>("code");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("radio written") << code(Msg::RadioSetupWritten) << Bytes{}
                                       << QStringList{"Radio configuration updated"};
        QTest::newRow("antenna written") << code(Msg::AntennaTableWritten) << Bytes{}
                                         << QStringList{"Antenna configuration updated"};
        QTest::newRow("defaults 1") << code(Msg::DefaultsRestored) << Bytes{1}
                                    << QStringList{"Radio setup set to defaults"};
        QTest::newRow("defaults 2") << code(Msg::DefaultsRestored) << Bytes{2}
                                    << QStringList{"Antenna data set to defaults"};
        QTest::newRow("defaults 3") << code(Msg::DefaultsRestored) << Bytes{3}
                                    << QStringList{"Antenna names set to defaults"};
        QTest::newRow("defaults 4") << code(Msg::DefaultsRestored) << Bytes{4}
                                    << QStringList{"Relay assignments set to defaults"};
        QTest::newRow("defaults 5") << code(Msg::DefaultsRestored) << Bytes{5} << QStringList{};
        QTest::newRow("defaults empty") << code(Msg::DefaultsRestored) << Bytes{} << QStringList{};
        for (int c : {0x00, 0x03, 0x21, 0x86, 0x88, 0xA0, 0xA4, 0xA5, 0xA8, 0xAC, 0xC7, 0xCA, 0xCC,
                      0xCF, 0xD3, 0xFF})
            QTest::newRow(qPrintable(QString("ignored %1").arg(c, 2, 16, QChar('0'))))
                << std::uint8_t(c) << Bytes{1, 2, 3} << QStringList{};
    }
    void dispatchLogsAndIgnores() {
        QFETCH(std::uint8_t, code);
        QFETCH(Bytes, payload);
        QFETCH(QStringList, log);
        makeWindow();
        choosePeer();
        peer->reply(code, kRadio1, payload);
        settle();
        QCOMPARE(logLines(*w), log);
        QCOMPARE(w->StatusPanel->text(), QString());
    }

    void firmwareVersionIsPlainText() {
        makeWindow();
        choosePeer();
        const std::string markup = "<b>v2</b> & <a href='x'>";
        peer->reply(code(Msg::FirmwareVersionReport), kRadio1, Bytes(markup.begin(), markup.end()));
        settle();
        QCOMPARE(w->StatusPanel->text(),
                 "TQ-6 Firmware Version:  " + QString::fromStdString(markup));
        QCOMPARE(w->StatusPanel->textFormat(), Qt::PlainText);
    }

    // Noise, binary bytes, half frames and frames for other radios: nothing crashes, nothing
    // is taken, and a good frame after them still gets through.
    void noiseOnTheLine() {
        makeWindow();
        choosePeer();
        std::string noise;
        quint32 x = 12345;
        for (int i = 0; i < 5000; ++i) {
            x = x * 1103515245u + 12345u;
            noise.push_back(static_cast<char>(x >> 24));
        }
        peer->send(noise);
        peer->send("[T87R0019H00M"); // half a frame, then a CR ends it
        peer->send("\r");
        peer->send(FormatReply(0x87, 0x1C, {1})); // another radio
        peer->send("\r\n\r\n");
        settle();
        QCOMPARE(w->link.LinkState, lsConnecting);
        peer->reply(code(Msg::RadioSetupWritten), kRadio1, {});
        settle();
        QCOMPARE(logLines(*w).last(), QString("Radio configuration updated"));
    }

    void closeAppEndsWithoutSending() {
        makeWindow();
        choosePeer();
        ticks(1);
        QVERIFY(peer->waitForFrames(1));
        peer->clear();
        QSignalSpy closed(w.get(), &QObject::destroyed);
        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        settle();
        QVERIFY(peer->rawReceived.empty());
    }

    void commandLine() {
        QProcess p;
        p.start(TQ6CONFIG_PATH, {"--version"});
        QVERIFY(p.waitForFinished(5000));
        QVERIFY(p.readAllStandardOutput().contains("1.1"));
        p.start(TQ6CONFIG_PATH, {"--help"});
        QVERIFY(p.waitForFinished(5000));
        const QByteArray help = p.readAllStandardOutput();
        QVERIFY(help.contains("--port"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
