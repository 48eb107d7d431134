#include "MainForm.h"
#include "MessageCodes.h"
#include "OperatorActions.h"
#include "PageTestDoubles.h"
#include "ScriptedPeer.h"
#include "Settings.h"
#include "WindowTestUtil.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tq6;

namespace {
constexpr std::uint8_t kRadio1 = kFirstRadioAddress;
const QString kStatusPanel = QStringLiteral("StatusPanel");
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<TfmMain> w;
    QStringList systemPorts;
    int tickCount = 0;

    // A window whose port list holds the peer's pseudo-terminal. With manual ticks the timer
    // is stopped and the test drives time by calling the tick handler.
    void makeWindow(bool manualTicks = true) {
        TfmMain::Options o;
        o.enumeratePorts = [this] { return systemPorts; };
        o.extraPorts = {peer->devicePath()};
        o.programPath = "/opt/tq6/tq6config";
        w = std::make_unique<TfmMain>(o);
        if (manualTicks)
            Find<QTimer>(*w, "Timer1")->stop();
        w->show();
    }
    void clickPeer() { QVERIFY(ClickPort(*w, peer->devicePath())); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            LinkOf(*w).tick();
            ++tickCount;
        }
    }
    QString statusText() const { return Find<QLabel>(*w, kStatusPanel)->text(); }
    QString portLabel() const { return Find<QLabel>(*w, "lblComm")->text(); }
    // The controller answers every poll.
    void answerPolls() {
        peer->onRequest(code(Msg::StatusPoll), [](const RequestFrame&) {
            return FormatReply(code(Msg::StatusReply), kRadio1, {1});
        });
    }

private slots:
    void init() {
        systemPorts.clear();
        tickCount = 0;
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
        // The designed client area below the menu bar, with the message log 150 pixels wider.
        QCOMPARE(w->size(), QSize(862 + 150, 327 + w->menuBar()->height()));
        QVERIFY(LogLines(*w).isEmpty());
        QCOMPARE(statusText(), QString());
        auto* pages = Find<QTabWidget>(*w, "PageControl1");
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(pages->count(), 6);
        const QStringList tabs{"Radio",  "Names",    "Assign Antennas",
                               "Relays", "Segments", "Firmware"};
        const QStringList sheets{"shRadio",  "shAntennas", "shNames",
                                 "shRelays", "TabSheet2",  "TabSheet1"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(pages->tabText(i), tabs[i]);
            QCOMPARE(pages->widget(i)->objectName(), sheets[i]);
        }
        for (const char* name :
             {"gbComm", "ledComm", "lblComm", "CommListBox", "BitBtn1", "gbMessages", "MsgMemo",
              "PageControl1", "StatusBar", "cbRadioNumber", "gbRadioOptions", "gbNames",
              "gbAntennas", "gbRelays", "gbSegments"})
            QVERIFY2(w->findChild<QWidget*>(name), name);
        QCOMPARE(Find<QPushButton>(*w, "BitBtn1")->text(), QString("Close App"));
        QCOMPARE(portLabel(), QString("Disabled"));
        QCOMPARE(LedText(*w), QString("Disconnected"));
        QCOMPARE(w->palette().color(QPalette::Window), QColor("#8B4513"));
        QCOMPARE(Find<QWidget>(*w, "gbComm")->palette().color(QPalette::Window), QColor("#FFE4B5"));
        QVERIFY(!WindowHasOpen(*peer));
        // The first tick shows the disconnected state with its own spelling.
        ticks(1);
        QCOMPARE(LedText(*w), QString("Disconected"));
        QCOMPARE(LedColour(*w), QColor("#FF0000"));
    }

    // A letter that two entries of one menu share only moves between them: neither is chosen
    // from the keyboard. The menus are whole once the window is.
    void menuMnemonicsAreUnique() {
        makeWindow();
        const auto letterOf = [](const QString& text) {
            return QKeySequence::mnemonic(text).toString().toLower();
        };
        QStringList titles;
        for (QAction* top : w->menuBar()->actions()) {
            titles << letterOf(top->text());
            QStringList letters;
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator())
                    continue;
                const QString letter = letterOf(a->text());
                QVERIFY2(!letter.isEmpty(), qPrintable(a->text() + " has no letter"));
                QVERIFY2(!letters.contains(letter),
                         qPrintable(top->text() + ": " + a->text() + " shares " + letter));
                letters << letter;
            }
        }
        QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), titles.size());
    }

    void portListWithoutPorts() {
        TfmMain::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        w = std::make_unique<TfmMain>(o);
        Find<QTimer>(*w, "Timer1")->stop();
        w->show();
        auto* list = Find<QListWidget>(*w, "CommListBox");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("Disable"));
        QVERIFY(list->item(0)->isSelected());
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
        QCOMPARE(tq6::SettingsPathFor(program), ini);
    }

    // The operator's way to connect: a click on the port's entry, single or double, opens it;
    // a click on "Disable" closes it.
    void mouseClickOnAPortConnects_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("single click") << false;
        QTest::newRow("double click") << true;
    }
    void mouseClickOnAPortConnects() {
        QFETCH(bool, doubleClick);
        makeWindow();
        QVERIFY(ClickPort(*w, peer->devicePath(), doubleClick));
        QVERIFY(WindowHasOpen(*peer));
        QCOMPARE(portLabel(), "Using " + peer->devicePath());
        ticks(1);
        QCOMPARE(LedText(*w), QString("Connecting..."));
        QVERIFY(peer->waitForFrames(1));
        QCOMPARE(peer->rawReceived, std::string("[R19T03H]\r"));

        QVERIFY(ClickPort(*w, "Disable", doubleClick));
        QVERIFY(!WindowHasOpen(*peer));
        ticks(1);
        QCOMPARE(LedText(*w), QString("Disconected"));
    }

    // The command line's --port is chosen before the window first shows: it opens at once,
    // before the system's ports are listed (which takes a while), and its entry is the chosen
    // one once the list is filled. A port that is not one of the window's own is not opened.
    void commandLinePortOpensBeforeThePortsAreListed() {
        int listed = 0;
        TfmMain::Options o;
        o.enumeratePorts = [&] {
            ++listed;
            return QStringList{"/dev/ttyS0"};
        };
        o.extraPorts = {peer->devicePath()};
        o.programPath = "/opt/tq6/tq6config";
        w = std::make_unique<TfmMain>(o);
        Find<QTimer>(*w, "Timer1")->stop();
        QVERIFY(!w->ChoosePort("/dev/ttyS0"));
        QVERIFY(!WindowHasOpen(*peer));
        QVERIFY(w->ChoosePort(peer->devicePath()));
        QVERIFY(WindowHasOpen(*peer));
        QCOMPARE(listed, 0);
        QCOMPARE(portLabel(), "Using " + peer->devicePath());
        w->show();
        QVERIFY(listed > 0);
        auto* list = Find<QListWidget>(*w, "CommListBox");
        QCOMPARE(list->count(), 3);
        QVERIFY(list->currentItem());
        QCOMPARE(list->currentItem()->text(), peer->devicePath());
        ticks(1);
        QVERIFY(peer->waitForFrames(1));
        QCOMPARE(peer->rawReceived, std::string("[R19T03H]\r"));
    }

    void pollsGoOutAndFramesAreExact() {
        makeWindow();
        clickPeer();
        QCOMPARE(portLabel(), "Using " + peer->devicePath());
        QCOMPARE(LineSpeedOf(peer->devicePath()), 57600u);
        ticks(1);
        QVERIFY(peer->waitForFrames(1));
        QCOMPARE(peer->rawReceived, std::string("[R19T03H]\r"));
        QCOMPARE(LedText(*w), QString("Connecting..."));
        QCOMPARE(LedColour(*w), QColor("#F0F090"));
    }

    void fiveConnectPollsThenDisconnected() {
        makeWindow();
        clickPeer();
        ticks(25);
        QVERIFY(peer->waitForFrames(5));
        ticks(1);
        QCOMPARE(LedText(*w), QString("Disconected"));
        QCOMPARE(LogLines(*w),
                 QStringList{"No answer from the controller on " + peer->devicePath()});
        QCOMPARE(Codes(FramesBeforeSync(*peer, *w)), std::vector<std::uint8_t>(5, 0x03));
        // Polling goes on every 51 ticks while the port stays open: the connecting gap runs
        // out after 5 more ticks, then 51.
        peer->clear();
        ticks(5);
        QCOMPARE(Codes(FramesBeforeSync(*peer, *w)), std::vector<std::uint8_t>{0x03});
        ticks(50);
        QCOMPARE(Codes(FramesBeforeSync(*peer, *w)), std::vector<std::uint8_t>{});
        ticks(1);
        QCOMPARE(Codes(FramesBeforeSync(*peer, *w)), std::vector<std::uint8_t>{0x03});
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
        auto* radio = Find<QComboBox>(*w, "cbRadioNumber");
        radio->setFocus();
        for (int i = 0; i < index; ++i)
            QTest::keyClick(radio, Qt::Key_Down);
        QCOMPARE(radio->currentIndex(), index);
        if (!typed.isEmpty()) {
            radio->lineEdit()->selectAll();
            QTest::keyClicks(radio->lineEdit(), typed);
        }
        clickPeer();
        ticks(1);
        QVERIFY(peer->waitForFrames(1));
        QCOMPARE(peer->rawReceived, frame);
    }

    void replyForAnotherRadioIsDropped() {
        makeWindow();
        auto* radio = Find<QComboBox>(*w, "cbRadioNumber");
        radio->setFocus();
        QTest::keyClick(radio, Qt::Key_Down);
        QTest::keyClick(radio, Qt::Key_Down);
        clickPeer();
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        LogAfterSync(*peer, *w, 0x1B);
        ticks(1);
        QCOMPARE(LedText(*w), QString("Connecting..."));
        peer->reply(code(Msg::FirmwareVersionReport), 0x1B, {'v', '2'});
        QTRY_COMPARE(statusText(), QString("TQ-6 Firmware Version:  v2"));
    }

    // The link-up: a reply to the first poll loads four pages four ticks apart, then
    // "Connected". The controller itself drives the ticks while it reads each load, so the
    // count of ticks between two loads is exact however busy the machine is.
    void linkUpLoadsFourPages() {
        makeWindow();
        answerPolls();
        std::vector<std::pair<std::uint8_t, int>> loads; // code, tick at arrival
        bool oneMoreTick = false;
        for (Msg load : {Msg::RadioSetupRequest, Msg::AntennaTableRequest, Msg::AntennaNameRequest,
                         Msg::SegmentLimitRequest}) {
            peer->onRequest(code(load), [&, load](const RequestFrame&) {
                loads.emplace_back(code(load), tickCount);
                if (load != Msg::SegmentLimitRequest) {
                    // Three ticks now, the fourth from the event loop once the window waits
                    // again: a window that sent its next load after three would be seen.
                    ticks(3);
                    oneMoreTick = true;
                }
                return std::string();
            });
        }
        QTimer pump;
        connect(&pump, &QTimer::timeout, this, [&] {
            if (std::exchange(oneMoreTick, false))
                ticks(1);
        });
        pump.start(0);
        clickPeer();
        ticks(1); // the first poll; its answer starts the loads
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), std::size_t(4), 20000);
        pump.stop();
        const std::vector<std::uint8_t> order{
            code(Msg::RadioSetupRequest), code(Msg::AntennaTableRequest),
            code(Msg::AntennaNameRequest), code(Msg::SegmentLimitRequest)};
        for (std::size_t i = 0; i < 4; ++i) {
            QCOMPARE(loads[i].first, order[i]);
            if (i > 0)
                QCOMPARE(loads[i].second - loads[i - 1].second, 4);
        }
        QCOMPARE(peer->received.at(0).frame, (RequestFrame{0x19, code(Msg::StatusPoll), {}}));
        QCOMPARE(peer->received.at(1).frame,
                 (RequestFrame{0x19, code(Msg::RadioSetupRequest), {}}));
        ticks(1);
        QCOMPARE(LedText(*w), QString("Connected"));
        QCOMPARE(LedColour(*w), QColor("#00FF00"));
        QVERIFY(LogLines(*w).contains("Connected to " + peer->devicePath()));
        // Further polls answered after the link is up start no second run of loads.
        peer->clearReactions();
        answerPolls();
        ticks(60);
        LogAfterSync(*peer, *w);
        const auto frames = Codes(FramesBeforeSync(*peer, *w));
        QCOMPARE(std::count(frames.begin(), frames.end(), code(Msg::RadioSetupRequest)), 1);
    }

    // A reply that arrives while the link-up handler waits inside its nested loop is handled
    // at once, not after the loads. The window's own timer runs here.
    void replyHandledDuringLinkUpWaits() {
        makeWindow(false);
        answerPolls();
        peer->onRequest(code(Msg::RadioSetupRequest), [](const RequestFrame&) {
            return FormatReply(code(Msg::FirmwareVersionReport), kRadio1, {'1', '.', '2'});
        });
        QString seenAtSecondLoad;
        peer->onRequest(code(Msg::AntennaTableRequest), [&](const RequestFrame&) {
            seenAtSecondLoad = statusText();
            return std::string();
        });
        clickPeer();
        QTRY_COMPARE_WITH_TIMEOUT(LedText(*w), QString("Connected"), 20000);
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
        clickPeer();
        ticks(26); // connecting gave up: a reply now connects without loads
        QCOMPARE(LedText(*w), QString("Disconected"));
        FramesBeforeSync(*peer, *w);
        peer->clear();
        peer->reply(code(Msg::StatusReply), kRadio1, payload);
        LogAfterSync(*peer, *w);
        ticks(1);
        QCOMPARE(LedText(*w), connects ? QString("Connected") : QString("Disconected"));
        QVERIFY(FramesBeforeSync(*peer, *w).empty()); // no page loads after a lost link
    }

    void lostOnThe301stTick() {
        makeWindow();
        clickPeer();
        ticks(26);
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        LogAfterSync(*peer, *w);
        ticks(300);
        QCOMPARE(LedText(*w), QString("Connected"));
        QVERIFY(!LogLines(*w).contains("Link lost: no answer for 15 s"));
        ticks(1);
        QCOMPARE(LedText(*w), QString("Disconected"));
        QCOMPARE(LogLines(*w).last(), QString("Link lost: no answer for 15 s"));
        // A late answer restores the link without loading pages.
        FramesBeforeSync(*peer, *w);
        peer->clear();
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        LogAfterSync(*peer, *w);
        ticks(1);
        QCOMPARE(LedText(*w), QString("Connected"));
        for (auto c : Codes(FramesBeforeSync(*peer, *w)))
            QCOMPARE(c, code(Msg::StatusPoll));
    }

    void disableClosesThePort() {
        makeWindow();
        clickPeer();
        ticks(26);
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        peer->reply(code(Msg::FirmwareVersionReport), kRadio1, {'x'});
        QTRY_COMPARE(statusText(), QString("TQ-6 Firmware Version:  x"));
        QVERIFY(ClickPort(*w, "Disable"));
        QVERIFY(!WindowHasOpen(*peer));
        QCOMPARE(statusText(), QString());
        ticks(1);
        QCOMPARE(LedText(*w), QString("Disconected"));
        QCOMPARE(portLabel(), "Using " + peer->devicePath());
        // Polls stop with the port: it stays closed however long the link timer runs.
        ticks(120);
        QVERIFY(!WindowHasOpen(*peer));
    }

    // A port that cannot be opened keeps the indicator red and the label as it was, and says
    // why in the log and in the indicator's tool tip.
    // A new account has no configuration folder, not even ~/.config: the first relay name
    // the operator gives (F2 on a panel, as the keyboard does it) creates it and is kept.
    void firstRelayNameOnANewAccount() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
        const QByteArray homeBefore = qgetenv("HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_CONFIG_HOME", configBefore);
            qputenv("HOME", homeBefore);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        makeWindow();
        ScriptedDialogs dialogs;
        dialogs.answers.push_back({true, "Amplifier"});
        w->setDialogs(&dialogs);
        QVERIFY(ShowPage(*w, "Relays"));
        // Looking at the window leaves nothing behind.
        QVERIFY(!QFile::exists(home.filePath(".config")));
        auto* panel = Find<QWidget>(*w, "btnRelay6");
        panel->setFocus();
        QTest::keyClick(panel, Qt::Key_F2);
        QCOMPARE(dialogs.calls.size(), std::size_t(1));
        QCOMPARE(dialogs.calls[0].operation, QString("AskText"));
        const QString ini = home.filePath(".config/tq6config/tq6config.ini");
        QFile file(ini);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(ini));
        QCOMPARE(file.readAll(), QByteArray("[Radio-1]\nRelay-6=Amplifier\n"));
        // Configuration folders are the user's alone.
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(home.filePath(".config/tq6config")).constData(), &st) ==
                0);
        QCOMPARE(st.st_mode & 0777, 0700u);
    }

    void portThatCannotBeOpened_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory. Is the adapter";
        QTest::newRow("held by another program")
            << "locked"
            << "Another program is using it; close that program first.";
        QTest::newRow("no permission") << "mode 000"
                                       << "Add your user to the dialout group, then log in again.";
    }
    void portThatCannotBeOpened() {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QString device = peer->devicePath();
        QSerialPort other;
        if (how == "missing") {
            device = "/dev/tq6-no-such-port";
            systemPorts = {device};
        } else if (how == "locked") {
            other.setPortName(device);
            QVERIFY(other.open(QIODevice::ReadWrite));
        } else {
            if (::geteuid() == 0)
                QSKIP("root opens a device whatever its mode");
            QVERIFY(::chmod(device.toLocal8Bit().constData(), 0) == 0);
        }
        makeWindow();
        const int openBefore = OpenCount(device);
        QVERIFY(ClickPort(*w, device));
        QCOMPARE(OpenCount(device), openBefore);
        QCOMPARE(portLabel(), QString("Disabled"));
        ticks(1);
        QCOMPARE(LedText(*w), QString("Disconected"));
        const QStringList log = LogLines(*w);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith("Cannot open " + device + ": "), qPrintable(log[0]));
        QVERIFY2(log[0].contains(reason), qPrintable(log[0]));
        QCOMPARE(Find<QLabel>(*w, "ledComm")->toolTip(), log[0]);
        // A port that opens afterwards takes the reason away.
        if (how == "locked") {
            other.close();
            QVERIFY(ClickPort(*w, device));
            QCOMPARE(Find<QLabel>(*w, "ledComm")->toolTip(), QString());
        }
    }

    // The line goes away while connected (an unplugged adapter): the window closes the port
    // rather than failing on it over and over, shows the link as lost and says why; the
    // adapter plugged in again under the same name is chosen as before.
    void vanishedPortIsClosedAndCanBeChosenAgain() {
        QTemporaryDir dir;
        const QString name = dir.filePath("ttyUSB0");
        QVERIFY(QFile::link(peer->devicePath(), name));
        systemPorts = {name};
        makeWindow();
        QVERIFY(ClickPort(*w, name));
        ticks(26); // connecting gave up: the reply connects without the link-up loads
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        LogAfterSync(*peer, *w);
        ticks(1);
        QCOMPARE(LedText(*w), QString("Connected"));

        const QString gone = peer->devicePath();
        peer->hangUp();
        QTRY_COMPARE(LedText(*w), QString("Disconected"));
        QCOMPARE(OpenCount(gone), 0);
        const QString last = LogLines(*w).last();
        QVERIFY2(last.startsWith("Lost the port " + name + " ("), qPrintable(last));
        QVERIFY2(last.endsWith("Choose it again once the adapter is back."), qPrintable(last));
        QCOMPARE(Find<QLabel>(*w, "ledComm")->toolTip(), last);
        ticks(60); // nothing is written to a port that is closed
        QCOMPARE(OpenCount(gone), 0);

        ScriptedPeer again;
        QVERIFY(again.ok());
        QVERIFY(QFile::remove(name));
        QVERIFY(QFile::link(again.devicePath(), name));
        QVERIFY(ClickPort(*w, name));
        ticks(1);
        QVERIFY(again.waitForFrames(1));
        QCOMPARE(again.rawReceived, std::string("[R19T03H]\r"));
        QCOMPARE(Find<QLabel>(*w, "ledComm")->toolTip(), QString());
    }

    // Each entry tells its adapter apart: the stable /dev/serial/by-id name that leads to it
    // (as tool tip and accessible description); the entries' text and order stay as they were.
    void portEntriesNameTheirStableName() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString controller = dir.filePath("ttyUSB1");
        const QString rotator = dir.filePath("ttyUSB0");
        for (const QString& device : {controller, rotator}) {
            QFile f(device);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir("by-id"));
        const QString stable = dir.filePath("by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
        QVERIFY(QFile::link("../ttyUSB1", stable));
        QVERIFY(QFile::link("../ttyUSB9", dir.filePath("by-id/usb-gone-if00-port0")));
        systemPorts = {rotator, controller};
        TfmMain::Options o;
        o.enumeratePorts = [this] { return systemPorts; };
        o.extraPorts = {"rfc2217://hilltop:3001"};
        o.programPath = "/opt/tq6/tq6config";
        o.byIdFolder = dir.filePath("by-id");
        w = std::make_unique<TfmMain>(o);
        Find<QTimer>(*w, "Timer1")->stop();
        w->show();
        auto* list = Find<QListWidget>(*w, "CommListBox");
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        QCOMPARE(texts, (QStringList{"Disable", rotator, controller, "rfc2217://hilltop:3001"}));
        QCOMPARE(list->item(2)->toolTip(), "Stable name: " + stable);
        QCOMPARE(list->item(2)->data(Qt::AccessibleDescriptionRole).toString(),
                 "Stable name: " + stable);
        QCOMPARE(list->item(1)->toolTip(), QString());
        QVERIFY(list->item(3)->toolTip().contains("RFC 2217"));
    }

    void portListRefresh() {
        systemPorts = {"/dev/ttyUSB0"};
        makeWindow();
        auto* list = Find<QListWidget>(*w, "CommListBox");
        QCOMPARE(list->count(), 3); // Disable, ttyUSB0, the extra port
        QCOMPARE(list->item(2)->text(), peer->devicePath());
        // Same count, other names: the list keeps its entries.
        systemPorts = {"/dev/ttyUSB1"};
        ticks(1);
        QCOMPARE(list->item(1)->text(), QString("/dev/ttyUSB0"));
        // A new adapter shows up within the poll rhythm; the extra port stays last.
        systemPorts = {"/dev/ttyUSB1", "/dev/ttyACM0"};
        ticks(50);
        QCOMPARE(list->count(), 3);
        ticks(1);
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(3)->text(), peer->devicePath());
        systemPorts.clear();
        ticks(51);
        QCOMPARE(list->count(), 2);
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
        clickPeer();
        peer->reply(code, kRadio1, payload);
        QCOMPARE(LogAfterSync(*peer, *w), log);
        QCOMPARE(statusText(), QString());
    }

    void firmwareVersionIsPlainText() {
        makeWindow();
        clickPeer();
        const std::string markup = "<b>v2</b> & <a href='x'>";
        peer->reply(code(Msg::FirmwareVersionReport), kRadio1, Bytes(markup.begin(), markup.end()));
        QTRY_COMPARE(statusText(), "TQ-6 Firmware Version:  " + QString::fromStdString(markup));
        QCOMPARE(Find<QLabel>(*w, kStatusPanel)->textFormat(), Qt::PlainText);
    }

    // Noise, binary bytes, half frames and frames for other radios: nothing crashes, nothing
    // is taken, and a good frame after them still gets through.
    void noiseOnTheLine() {
        makeWindow();
        clickPeer();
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
        LogAfterSync(*peer, *w);
        ticks(1);
        QCOMPARE(LedText(*w), QString("Connecting..."));
        peer->reply(code(Msg::RadioSetupWritten), kRadio1, {});
        QTRY_COMPARE(LogLines(*w).size(), 2);
        QCOMPARE(LogLines(*w).last(), QString("Radio configuration updated"));
    }

    void closeAppEndsWithoutSending() {
        makeWindow();
        clickPeer();
        ticks(1);
        QVERIFY(peer->waitForFrames(1));
        peer->clear();
        QTest::mouseClick(Find<QPushButton>(*w, "BitBtn1"), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        // The window object still holds the port: the next frame it sends is the first the
        // controller sees after the click.
        QVERIFY(FramesBeforeSync(*peer, *w).empty());
    }

    // The command line works where users run it: --help and --version need no display, and a
    // start without one says what is missing instead of aborting.
    void commandLineWithoutDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::addColumn<QString>("display"); // DISPLAY, or none
        QTest::newRow("version") << QStringList{"--version"} << 0 << "tq6config 1.1"
                                 << "" << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--port <path>"
                              << "" << QString();
        QTest::newRow("help lists the log file") << QStringList{"-h"} << 0 << "--log-file <file>"
                                                 << "" << QString();
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                        << "Unknown option 'frobnicate'" << QString();
        QTest::newRow("stray argument") << QStringList{"extra"} << 2 << ""
                                        << "Unexpected argument 'extra'" << QString();
        QTest::newRow("no display") << QStringList{} << 1 << ""
                                    << "no display" << QString();
        QTest::newRow("help lists the subcommands") << QStringList{"--help"} << 0 << "restore FILE"
                                                    << "" << QString();
        QTest::newRow("mistyped subcommand") << QStringList{"shwo", "--simulate"} << 2 << ""
                                             << "the subcommands are show, backup, diff, restore, "
                                                "flash and verify.\nTry 'tq6config --help'."
                                             << QString();
        // Nothing listens there: Qt's own answer would be an abort and advice to reinstall.
        QTest::newRow("display that cannot be reached")
            << QStringList{} << 1 << ""
            << "cannot reach the display ':7391' (DISPLAY), so the window cannot start; the "
               "subcommands (show, backup, restore, flash) need no display.\n"
            << ":7391";
        QTest::newRow("network port without a port number")
            << QStringList{"--port", "tcp://hilltop"} << 2 << ""
            << "--port: 'tcp://hilltop' has no port number" << QString();
        QTest::newRow("unknown kind of network port")
            << QStringList{"--port", "/dev/ttyUSB0", "--port", "ssh://pi:22"} << 2 << ""
            << "unknown kind of network port 'ssh://'" << QString();
    }
    void commandLineWithoutDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        QFETCH(QString, display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(TQ6CONFIG_PATH, arguments);
        QVERIFY(p.waitForFinished(30000));
        const QString out = p.readAllStandardOutput();
        const QString err = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(out + err));
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
        if (exitCode == 0)
            QVERIFY2(err.isEmpty(), qPrintable(err));
        if (!display.isEmpty()) // one line, and nothing of Qt's
            QCOMPARE(err.count('\n'), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
