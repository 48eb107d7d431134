/*
 * End-to-end checks of the relay and segment pages: each test builds the real main window against
 * a scripted peer, registers canned replies per request code, drives widgets with mouse and keys,
 * and compares the frames the peer received and the window's log lines. ScriptedDialogs stands in
 * for every prompt, handing out queued answers and confirmations and recording each call for later
 * checks. Each test gets a fresh temporary directory, peer and dialog script from init, and
 * cleanup tears them down. The window's timer keeps sending status polls, so frame comparisons
 * filter those out.
 */
#include "MainForm.h"
#include "MessageCodes.h"
#include "OperatorActions.h"
#include "PageTestDoubles.h"
#include "RelayPage.h"
#include "ScriptedPeer.h"
#include "SegmentsPage.h"
#include "WindowTestUtil.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tq6;

namespace {
// Generous: the suite shares busy cores.
constexpr int kWaitMs = 20000;

// Copies every received frame whose code differs from the skipped message, in arrival order; the
// result is empty when the peer got nothing else.
std::vector<RequestFrame> framesWithout(const ScriptedPeer& peer, Msg skipped) {
    std::vector<RequestFrame> out;
    for (const auto& r : peer.received)
        if (r.frame.Code != code(skipped))
            out.push_back(r.frame);
    return out;
}
} // namespace

// Both pages in the real window, against a controller played on a pseudo-terminal.
class PagesEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScriptedPeer> peer;
    ScriptedDialogs dialogs;
    std::unique_ptr<TfmMain> w;

    // Builds the window with only the peer's device as a port, then connects by clicking it. With
    // manualTicks the timer is stopped, so the test drives ticks itself through Ticks.
    void makeWindow(bool manualTicks) {
        TfmMain::Options o;
        // An empty enumeration leaves the peer's device as the only port listed.
        o.enumeratePorts = [] { return QStringList(); };
        o.extraPorts = {peer->devicePath()};
        // Program and settings paths sit in the temporary directory, so each test writes its own
        // settings file.
        o.programPath = dir->filePath("tq6config");
        o.settingsPath = dir->filePath("tq6config.ini");
        w = std::make_unique<TfmMain>(o);
        w->setDialogs(&dialogs);
        if (manualTicks)
            Find<QTimer>(*w, "Timer1")->stop();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(ClickPort(*w, peer->devicePath()));
    }

private slots:
    // Runs before each test; assigning a new ScriptedDialogs drops answers and calls left by the
    // previous test.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        peer = std::make_unique<ScriptedPeer>();
        QVERIFY(peer->ok());
        dialogs = ScriptedDialogs();
    }
    // The window goes first, before the peer whose device it has open, then the directory holding
    // its files.
    void cleanup() {
        w.reset();
        peer.reset();
        dir.reset();
    }

    void relayPage() {
        makeWindow(true);
        // The controller answers a request with relays 1 and 16 and echoes every write.
        peer->onRequest(code(Msg::RelayTableRequest), [](const RequestFrame& f) {
            return FormatReply(code(Msg::RelayTableReply), kFirstRadioAddress,
                               {f.Payload.at(0), 0x80, 0x01});
        });
        peer->onRequest(code(Msg::RelayTableWrite), [](const RequestFrame& f) {
            return FormatReply(code(Msg::RelayTableWritten), kFirstRadioAddress, f.Payload);
        });
        QVERIFY(ShowPage(*w, "Relays"));
        QTabBar* tabs = Find<QTabWidget>(*w, "PageControl1")->tabBar();

        QTest::mouseClick(Find<QPushButton>(*w, "btnAntennaLoad1"), Qt::LeftButton);
        QVERIFY(peer->waitForFrames(1, kWaitMs));
        // Compares the exact bytes written to the device for the load request.
        QCOMPARE(peer->rawReceived, std::string("[R19T0FH01]\r"));
        // 'D' marks a relay set in the controller's data and '.' one that is clear.
        QTRY_COMPARE_WITH_TIMEOUT(RelayColours(*w), QString("D..............D"), kWaitMs);
        QCOMPARE(LogLines(*w), QStringList{"Relay data for 160M received"});

        // Toggle relay 2, then Enter while the tab bar has the focus: the window's default
        // button saves.
        QTest::mouseClick(PanelOf(*w, 2), Qt::LeftButton);
        // 't' marks a toggle not yet saved; after the write it turns into 'D'.
        QCOMPARE(RelayColours(*w), QString("Dt.............D"));
        // Clearing makes the save write the first frame received.
        peer->clear();
        QVERIFY(TabTo(tabs));
        QTest::keyClick(tabs, Qt::Key_Return);
        QVERIFY(peer->waitForFrames(1, kWaitMs));
        // Relays 1 and 2 give 0x03 in the last byte and relay 16 gives 0x80 in the middle one,
        // after band byte 0x01 for 160M.
        QCOMPARE(
            peer->received[0].frame,
            (RequestFrame{kFirstRadioAddress, code(Msg::RelayTableWrite), {0x01, 0x80, 0x03}}));
        QTRY_COMPARE_WITH_TIMEOUT(RelayColours(*w), QString("DD.............D"), kWaitMs);
        QCOMPARE(LogLines(*w).last(), QString("Relay data for 160M updated"));

        // Leaving the band with an unsaved toggle: yes saves it, then both bands are read.
        QTest::mouseClick(PanelOf(*w, 3), Qt::LeftButton);
        peer->clear();
        // Queued yes for the save prompt raised by leaving a band with changes.
        dialogs.confirmations.push_back(true);
        QVERIFY(ClickEntry(Find<QListWidget>(*w, "lbBand"), "40"));
        QVERIFY(peer->waitForFrames(3, kWaitMs));
        QCOMPARE(dialogs.calls.back().text,
                 QString("Relay configuration for 160M has changed. Save changes?"));
        // Relays 1, 2 and 3 give 0x07; then 160M (0x01) is read again and 40M (0x05) is read.
        const std::vector<RequestFrame> expected{
            {kFirstRadioAddress, code(Msg::RelayTableWrite), {0x01, 0x80, 0x07}},
            {kFirstRadioAddress, code(Msg::RelayTableRequest), {0x01}},
            {kFirstRadioAddress, code(Msg::RelayTableRequest), {0x05}}};
        QCOMPARE(framesWithout(*peer, Msg::StatusPoll), expected);
        QTRY_COMPARE_WITH_TIMEOUT(LogLines(*w).last(), QString("Relay data for 40M received"),
                                  kWaitMs);
        QCOMPARE(RelayColours(*w), QString("D..............D"));

        // Hold relay 5 for 20 ticks of the window's timer: the name goes to the settings file.
        dialogs.answers.push_back({true, "Tuner"});
        QTest::mousePress(PanelOf(*w, 5), Qt::LeftButton);
        // Advances the stopped timer 20 times while the button is held, which the page treats as a
        // long press that asks for a name.
        Ticks(*w, 20);
        QTest::mouseRelease(PanelOf(*w, 5), Qt::LeftButton);
        QCOMPARE(dialogs.calls.back().text, QString("Name for relay 5"));
        QCOMPARE(PanelOf(*w, 5)->caption(), QString("Tuner"));
        QCOMPARE(PanelOf(*w, 5)->accessibleName(), QString("Relay 5: Tuner"));
        // The settings file sits beside the program, named after it.
        QFile ini(dir->filePath("tq6config.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Only the named relay is written, under the first radio's section.
        QCOMPARE(ini.readAll(), QByteArray("[Radio-1]\nRelay-5=Tuner\n"));

        // Enter on another page saves no relays: the toggle stays unsaved.
        QTest::mouseClick(PanelOf(*w, 9), Qt::LeftButton);
        QVERIFY(ShowPage(*w, "Radio"));
        QVERIFY(TabTo(tabs));
        peer->clear();
        QTest::keyClick(tabs, Qt::Key_Return);
        // Enter here must send nothing but status polls up to the sync point.
        for (const RequestFrame& f : FramesBeforeSync(*peer, *w))
            QCOMPARE(f.Code, code(Msg::StatusPoll)); // polls of the ticks above, nothing else
        QVERIFY(ShowPage(*w, "Relays"));
        // The unsaved toggle of relay 9 survives the page change, beside 40M's relays 1 and 16.
        QCOMPARE(RelayColours(*w), QString("D.......t......D"));
    }

    void segmentsPage() {
        peer->onRequest(code(Msg::StatusPoll), [](const RequestFrame&) {
            return FormatReply(code(Msg::StatusReply), kFirstRadioAddress, {1});
        });
        // All twelve limits in one burst: band b at b * 1000 kHz.
        peer->onRequest(code(Msg::SegmentLimitRequest), [](const RequestFrame&) {
            // Concatenates twelve replies so one request fills every band.
            std::string all;
            for (int b = 1; b <= 12; ++b) {
                // Value split high byte first: band 12 gives 12000, 0x2E then 0xE0.
                const int v = b * 1000;
                all += FormatReply(code(Msg::SegmentLimitReply), kFirstRadioAddress,
                                   {std::uint8_t(b), std::uint8_t(v >> 8), std::uint8_t(v & 0xFF)});
            }
            return all;
        });
        peer->onRequest(code(Msg::SegmentLimitWrite), [](const RequestFrame& f) {
            return FormatReply(code(Msg::SegmentLimitWritten), kFirstRadioAddress, f.Payload);
        });
        // Handlers are registered before the window exists, so the loads sent when the link comes
        // up are answered.
        makeWindow(false);
        // The link-up loads fill the page without Load being pressed.
        QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>(*w, "ed6")->text(), QString("12000"), kWaitMs);
        // Band 1 is shown in the 160M field, band 12 in the 6M field.
        QCOMPARE(Find<QLineEdit>(*w, "ed160")->text(), QString("1000"));
        QVERIFY(LogLines(*w).contains("Upper limit for 75M received"));

        QVERIFY(ShowPage(*w, "Segments"));
        QLineEdit* ed80 = Find<QLineEdit>(*w, "ed80");
        dialogs.answers.push_back({true, "3500"});
        peer->clear();
        QTest::mouseClick(ed80, Qt::LeftButton);
        QCOMPARE(dialogs.calls.back().operation, QString("AskSegmentLimit"));
        // 80M is band 2, so its field starts at 2 * 1000.
        QCOMPARE(dialogs.calls.back().initial, QString("2000"));
        QTRY_COMPARE_WITH_TIMEOUT(ed80->text(), QString("3500"), kWaitMs);
        // 3500 is 0x0DAC, sent after band byte 0x02.
        const std::vector<RequestFrame> written{
            {kFirstRadioAddress, code(Msg::SegmentLimitWrite), {0x02, 0x0D, 0xAC}}};
        QCOMPARE(framesWithout(*peer, Msg::StatusPoll), written);
        QCOMPARE(LogLines(*w).last(), QString("Upper limit for 80M updated"));

        // A limit that does not fit 16 bits is refused with a message; nothing goes out.
        dialogs.answers.push_back({true, "70000"});
        peer->clear();
        QVERIFY(TabTo(ed80));
        // Return on the field opens the same limit prompt as a click.
        QTest::keyClick(ed80, Qt::Key_Return);
        QCOMPARE(dialogs.calls.back().operation, QString("ReportError"));
        // On failure the message shows the full text that was reported.
        QVERIFY2(dialogs.calls.back().text.startsWith("\"70000\" is out of range"),
                 qPrintable(dialogs.calls.back().text));
        std::vector<RequestFrame> sent;
        for (const auto& f : FramesBeforeSync(*peer, *w))
            if (f.Code != code(Msg::StatusPoll))
                sent.push_back(f);
        // No write for 70000, which exceeds 65535, and the field keeps the last accepted limit.
        QVERIFY(sent.empty());
        QCOMPARE(ed80->text(), QString("3500"));
    }
};

// Creates the application and runs each private slot, with init and cleanup around each test.
QTEST_MAIN(PagesEndToEndTest)
#include "PagesEndToEndTest.moc"
