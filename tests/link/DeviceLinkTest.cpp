// The link object on its own: a real serial port on a pseudo-terminal with a scripted
// controller at the other end, a core application and no widgets. Time passes only through
// the tick the test calls.
#include "DeviceLink.h"

#include "ScriptedPeer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tq6;

namespace {
constexpr std::uint8_t kRadio1 = kFirstRadioAddress;
} // namespace

class DeviceLinkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<DeviceLink> link;
    QStringList log;
    int tickCount = 0;

    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            link->tick();
            ++tickCount;
        }
    }
    // Everything the link wrote so far has reached the peer once a frame sent after it has.
    std::vector<RequestFrame> framesBeforeSync() {
        link->send(Msg::AntennaNameRequest, {0x77});
        const RequestFrame mark{link->address(), code(Msg::AntennaNameRequest), {0x77}};
        const auto found = [&] {
            for (const auto& r : peer->received)
                if (r.frame == mark)
                    return true;
            return false;
        };
        if (!QTest::qWaitFor(found, 20000))
            return {mark};
        std::vector<RequestFrame> before;
        for (const auto& r : peer->received) {
            if (r.frame == mark)
                break;
            before.push_back(r.frame);
        }
        peer->clear();
        return before;
    }

private slots:
    void init() {
        peer = std::make_unique<ScriptedPeer>();
        QVERIFY(peer->ok());
        DeviceLink::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        o.extraPorts = {peer->devicePath()};
        link = std::make_unique<DeviceLink>(o);
        link->setTicking(false);
        log.clear();
        tickCount = 0;
        connect(link.get(), &DeviceLink::logLine, this, [this](const QString& l) { log << l; });
    }
    void cleanup() {
        link.reset();
        peer.reset();
    }

    // A line without a carriage return that never ends (noise, a device at another speed):
    // what the link holds stays within a few kilobytes through megabytes of it, the log says so
    // once, and the first reply after a carriage return is taken.
    void endlessLineWithoutCrKeepsMemoryFlat() {
        int replies = 0;
        link->onMessage(Msg::AntennaNameReply, [&](const TNetPacket&) { ++replies; });
        QVERIFY(link->open(peer->devicePath()));
        const std::string junk(4096, 'Z');
        constexpr std::size_t kTotal = 8u << 20;
        std::size_t sent = 0;
        std::size_t most = 0;
        QElapsedTimer clock;
        clock.start();
        while (sent < kTotal && clock.elapsed() < 100000) {
            const std::size_t n = peer->sendSome(junk);
            sent += n;
            // A full line has bytes waiting for the link: there is an event to wait for.
            QCoreApplication::processEvents(n == 0 ? QEventLoop::WaitForMoreEvents
                                                   : QEventLoop::AllEvents);
            most = std::max(most, link->bytesHeld());
        }
        QVERIFY(sent >= kTotal); // the last write may take part of a chunk more
        // Built by appending: GCC 12 at -O3 warns falsely about "\r" + std::string.
        std::string line(1, '\r');
        line += FormatReply(code(Msg::AntennaNameReply), kRadio1, {1, 'A'});
        peer->send(line);
        QTRY_COMPARE(replies, 1);
        most = std::max(most, link->bytesHeld());
        qInfo("most held while %zu bytes without a carriage return came in: %zu", sent, most);
        QVERIFY2(most <= 64 * 1024, qPrintable(QString::number(most)));
        const QStringList dropped = log.filter("dropped up to the next carriage return");
        QCOMPARE(dropped.size(), 1);
        QVERIFY2(dropped[0].contains("more than 512 characters"), qPrintable(dropped[0]));
    }

    void portsListEnumeratedThenExtra() {
        QCOMPARE(link->ports(), QStringList{peer->devicePath()});
        QCOMPARE(link->state(), lsDisconnected);
    }

    // The controller's first answer loads the registered pages in order, exactly four ticks
    // apart however busy the machine: the loads note the tick count, and ticks come only from
    // a zero-interval timer that runs while the link waits.
    void linkUpLoadsFourTicksApart() {
        std::vector<int> at;
        link->setLinkUpLoads({[&] { at.push_back(tickCount); }, [&] { at.push_back(tickCount); },
                              [&] { at.push_back(tickCount); }, [&] { at.push_back(tickCount); }});
        peer->onRequest(code(Msg::StatusPoll), [](const RequestFrame&) {
            return FormatReply(code(Msg::StatusReply), kRadio1, {1});
        });
        QVERIFY(link->open(peer->devicePath()));
        QCOMPARE(link->state(), lsConnecting);
        QTimer pump;
        connect(&pump, &QTimer::timeout, this, [this] { ticks(1); });
        ticks(1); // the first poll
        pump.start(0);
        QTRY_COMPARE_WITH_TIMEOUT(at.size(), std::size_t(4), 20000);
        pump.stop();
        for (std::size_t i = 1; i < at.size(); ++i)
            QCOMPARE(at[i] - at[i - 1], 4);
        QCOMPARE(link->state(), lsConnected);
        QCOMPARE(log, QStringList{"Connected to " + peer->devicePath()});
    }

    // Replies go to the handler of their code, for the radio being worked on only; the same
    // address goes into every frame sent.
    void dispatchByCodeForTheChosenRadio() {
        QVERIFY(link->open(peer->devicePath()));
        QList<std::pair<int, Bytes>> seen;
        for (Msg m : {Msg::RadioSetupReply, Msg::SegmentLimitReply})
            link->onMessage(m, [&](const TNetPacket& p) { seen.append({p.Code, p.Payload}); });
        link->setRadioIndex(2); // Radio 3
        QCOMPARE(link->address(), std::uint8_t(0x1B));
        peer->reply(code(Msg::RadioSetupReply), kRadio1, {1});    // another radio
        peer->reply(code(Msg::AntennaNameReply), 0x1B, {1, 'x'}); // nobody registered
        peer->reply(code(Msg::SegmentLimitReply), 0x1B, {2, 0x0D, 0xAC});
        peer->reply(code(Msg::RadioSetupReply), 0x1B, {3});
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen[0], (std::pair<int, Bytes>{code(Msg::SegmentLimitReply), {2, 0x0D, 0xAC}}));
        QCOMPARE(seen[1], (std::pair<int, Bytes>{code(Msg::RadioSetupReply), {3}}));
        link->send(Msg::RelayTableRequest, {5});
        QVERIFY(peer->waitForFrames(1, 20000));
        QCOMPARE(peer->rawReceived, std::string("[R1BT0FH05]\r"));
    }

    // Five connecting polls five ticks apart, then one every 51 ticks; a controller that never
    // answers is reported once.
    void pollRhythm() {
        QVERIFY(link->open(peer->devicePath()));
        ticks(26);
        QCOMPARE(link->state(), lsDisconnected);
        const auto polls = framesBeforeSync();
        QCOMPARE(polls.size(), std::size_t(5));
        for (const auto& f : polls)
            QCOMPARE(f, (RequestFrame{kRadio1, code(Msg::StatusPoll), {}}));
        QCOMPARE(log, QStringList{"No answer from the controller on " + peer->devicePath()});
        ticks(4);
        QVERIFY(framesBeforeSync().empty());
        ticks(1);
        QCOMPARE(framesBeforeSync().size(), std::size_t(1));
        ticks(50);
        QVERIFY(framesBeforeSync().empty());
        ticks(1);
        QCOMPARE(framesBeforeSync().size(), std::size_t(1));
    }

    // An upload that has the line: its clock runs first, every byte goes to it, and the link's
    // own counting (polls, the loss of the link, other parts' hooks) stands still.
    void takeoverHasTheLine() {
        QVERIFY(link->open(peer->devicePath()));
        bool active = true;
        int takeoverTicks = 0, hookTicks = 0;
        QByteArray bytes;
        link->addTickHook([&] { ++hookTicks; });
        link->setTakeover({[&] { ++takeoverTicks; }, [&] { return active; },
                           [&](const QByteArray& b) { bytes += b; }, [] {}});
        QSignalSpy shown(link.get(), &DeviceLink::stateShown);
        ticks(400);
        QCOMPARE(takeoverTicks, 400);
        QCOMPARE(hookTicks, 0);
        QCOMPARE(shown.count(), 0);
        QCOMPARE(link->state(), lsConnecting);
        peer->reply(code(Msg::StatusReply), kRadio1, {1});
        QTRY_VERIFY(bytes.endsWith("\r"));
        QCOMPARE(link->state(), lsConnecting); // not parsed
        active = false;
        QVERIFY(framesBeforeSync().empty()); // no poll went out
        ticks(1);
        QCOMPARE(hookTicks, 1);
        QCOMPARE(shown.count(), 1);
    }

    // The line goes away: the port is closed once, the link shown as lost, the reason logged
    // and given as the port's problem, and an upload holding the line is told.
    void lineGoesAway() {
        QVERIFY(link->open(peer->devicePath()));
        bool lost = false;
        link->setTakeover(
            {[] {}, [] { return true; }, [](const QByteArray&) {}, [&] { lost = true; }});
        QSignalSpy shown(link.get(), &DeviceLink::stateShown);
        peer->hangUp();
        QTRY_VERIFY(!link->isOpen());
        QVERIFY(lost);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(link->state(), lsDisconnected);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith("Lost the port " + peer->devicePath()), qPrintable(log[0]));
        QCOMPARE(link->portProblem(), log[0]);
        QCOMPARE(link->sendRaw("E"), SendResult::NotOpen);
    }

    void openFailureExplained() {
        QSignalSpy problem(link.get(), &DeviceLink::portProblemChanged);
        QVERIFY(!link->open("/dev/tq6-no-such-port"));
        QVERIFY(!link->isOpen());
        QCOMPARE(link->state(), lsDisconnected);
        QCOMPARE(problem.count(), 1);
        QVERIFY(link->portProblem().startsWith("Cannot open /dev/tq6-no-such-port: "));
        QCOMPARE(log, QStringList{link->portProblem()});
        // A port that opens clears it.
        QVERIFY(link->open(peer->devicePath()));
        QCOMPARE(link->portProblem(), QString());
    }
};

QTEST_GUILESS_MAIN(DeviceLinkTest)
#include "DeviceLinkTest.moc"
