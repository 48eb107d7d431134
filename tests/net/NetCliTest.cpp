// The subcommands over network ports, as a remote operator runs them: tq6config as a process,
// the real ser2net (started here on free loopback ports) bridging to tq6-sim's
// pseudo-terminal.
#include "Backup.h"
#include "FakeBootLoader.h"
#include "HostilePeer.h"
#include "Ser2net.h"
#include "SimLog.h"
#include "ToolProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace tq6;

namespace {

using Result = tq6::testing::ToolResult;
using tq6::testing::Tool;
using tq6::testing::WithoutDisplay;

// ser2net refuses a connection for a moment after the one before closed: a run that did
// nothing for want of the line is run again until it gets the line.
Result ToolOnceTheLineIsFree(const QStringList& arguments) {
    Result r;
    for (int attempt = 0; attempt < 50; ++attempt) {
        r = Tool(arguments);
        if (r.exitCode != 3 || !r.out.isEmpty())
            break;
    }
    return r;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}
QByteArray WithoutFirmware(QByteArray json) {
    const qsizetype at = json.indexOf("\n  \"firmware\": ");
    if (at >= 0)
        json.remove(at, json.indexOf('\n', at + 1) - at);
    return json;
}

StationBackup Changed(StationBackup b) {
    for (RadioBackup& r : b.radios) {
        r.setup.civ = std::uint8_t(0x50 + r.radio);
        r.setup.aux = 4;
        // 0xFF in the payloads as well: every byte of a name goes through the telnet codec.
        for (std::size_t n = 0; n < r.antennaNames.size(); ++n)
            r.antennaNames[n] = "Net " + std::to_string(r.radio) + "." + std::to_string(n) + "   ";
        for (std::size_t band = 0; band < r.defaultAntennas.size(); ++band) {
            r.relayPatterns[band] = std::uint16_t(0xFFFF ^ (band << 4) ^ unsigned(r.radio));
            r.bandLimitsKHz[band] = std::uint16_t(2000 * (band + 1) + unsigned(r.radio));
        }
    }
    return b;
}

// Firmware with long runs of 0xFF (erased flash inside the image) and 0xFF next to data.
std::vector<std::uint8_t> ImageWithRunsOfFF() {
    std::vector<std::uint8_t> image = tq6::testing::Pattern(0x500, 7);
    std::fill(image.begin() + 0x40, image.begin() + 0x140, 0xFF);
    for (std::size_t i = 0x200; i < image.size(); i += 5)
        image[i] = 0xFF;
    return image;
}

// The peak resident memory of a running process so far, in KiB (0 once it has ended).
qint64 PeakKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// tq6config running while the test watches it: its output as it comes, and its peak memory.
struct Running : tq6::testing::RunningTool {
    using RunningTool::RunningTool;
    qint64 peakKiB = 0;
    // Samples the memory on the way: the test waits on this.
    bool finished() {
        if (p.state() != QProcess::NotRunning)
            peakKiB = std::max(peakKiB, PeakKiB(p.processId()));
        return p.state() == QProcess::NotRunning;
    }
};

// Memory a run may take, whatever the peer sends: the window and a subcommand take a few tens
// of MiB; a peer that could grow them takes them past this within seconds. AddressSanitizer
// keeps freed memory in quarantine (256 MiB by default) beside its shadow, so a build with it
// gets more room.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMemoryBoundKiB = 1024 * 1024;
#else
constexpr qint64 kMemoryBoundKiB = 200 * 1024;
#endif

} // namespace

class NetCliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<Ser2net> server;
    QString device;

    QString path(const QString& name) const { return dir->filePath(name); }
    QString simLog() const { return QString::fromLocal8Bit(ReadAll(path("sim.log"))); }
    // tq6-sim unpaced with its state in the test's folder, and ser2net in front of it.
    bool startStation(const QStringList& extra = {}) {
        sim = std::make_unique<QProcess>();
        sim->setStandardErrorFile(path("sim.log"));
        sim->start(TQ6SIM_PATH, QStringList{"--exit-on-stdin-eof", "--verbose", "--state",
                                            path("controller.state")} +
                                    extra);
        if (!sim->waitForStarted())
            return false;
        while (!sim->canReadLine())
            if (!sim->waitForReadyRead(10000))
                return false;
        device = QString::fromLocal8Bit(sim->readLine()).trimmed();
        server = std::make_unique<Ser2net>(dir->path(), device);
        return server->start();
    }

private slots:
    void initTestCase() {
        if (Ser2net::executable().isEmpty())
            QFAIL("ser2net is not installed: install the Debian package ser2net");
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        server.reset(); // stopped whatever the outcome
        if (sim) {
            sim->closeWriteChannel();
            if (!sim->waitForFinished(10000)) {
                sim->kill();
                sim->waitForFinished();
            }
            sim.reset();
        }
        dir.reset();
    }

    void kinds_data() {
        QTest::addColumn<bool>("telnet");
        QTest::newRow("tcp raw") << false;
        QTest::newRow("rfc2217") << true;
    }

    // Link-up, then backup -> change -> restore -> identical, through ser2net.
    void roundTrip_data() { kinds_data(); }
    void roundTrip() {
        QFETCH(bool, telnet);
        QVERIFY(startStation());
        const QString port = server->address(telnet);
        Result r = ToolOnceTheLineIsFree({"backup", "--port", port, path("before.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err + server->log()));
        const QByteArray before = ReadAll(path("before.json"));
        const BackupParseResult parsed = BackupFromJson(before);
        QVERIFY2(parsed.backup, parsed.error.c_str());
        QCOMPARE(parsed.backup->radios.size(), std::size_t(4));

        const QByteArray changed = BackupToJson(Changed(*parsed.backup));
        QVERIFY(WriteAll(path("changed.json"), changed));
        r = ToolOnceTheLineIsFree({"restore", "--port", port, path("changed.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        r = ToolOnceTheLineIsFree({"backup", "--port", port, path("after.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(WithoutFirmware(ReadAll(path("after.json"))), WithoutFirmware(changed));

        r = ToolOnceTheLineIsFree({"restore", "--port", port, path("before.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        r = ToolOnceTheLineIsFree({"backup", "--port", port, path("again.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(WithoutFirmware(ReadAll(path("again.json"))), WithoutFirmware(before));
    }

    // A whole upload over rfc2217://: 19200 set and confirmed, Program pressed on the
    // simulator when the tool asks, the image with its runs of 0xFF written, read back and
    // verified, and 57600 again afterwards.
    void flashOverRfc2217() {
        QVERIFY(startStation({"--press-delay", "0"}));
        const std::vector<std::uint8_t> image = ImageWithRunsOfFF();
        QVERIFY(WriteAll(path("fw.hex"), QByteArray::fromStdString(tq6::testing::HexText(image))));
        Result last;
        for (int attempt = 0; attempt < 50; ++attempt) {
            QProcess tool;
            tool.setProcessEnvironment(WithoutDisplay());
            QString out, err;
            bool pressed = false;
            connect(&tool, &QProcess::readyReadStandardOutput, this, [&] {
                out += QString::fromLocal8Bit(tool.readAllStandardOutput());
                if (!pressed && out.contains("Press Program button on PX-2")) {
                    pressed = true;
                    sim->write("press\n");
                }
            });
            connect(&tool, &QProcess::readyReadStandardError, this,
                    [&] { err += QString::fromLocal8Bit(tool.readAllStandardError()); });
            tool.start(TQ6CONFIG_PATH, {"flash", "--port", server->rfc2217(), path("fw.hex")});
            QVERIFY(tool.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, 300000);
            last = {tool.exitCode(), out, err};
            if (!(last.exitCode == 3 && !pressed))
                break;
        }
        QVERIFY2(last.exitCode == 0, qPrintable(last.out + last.err + server->log()));
        QVERIFY2(last.out.contains("Update complete"), qPrintable(last.out));
        const QString log = simLog();
        QVERIFY2(log.contains("line speed 19200"), qPrintable(log.right(2000)));
        // The simulator notes the speed going back when it next looks at its line, which may be
        // after the tool has ended.
        QTRY_VERIFY_WITH_TIMEOUT(
            simLog().indexOf("line speed 57600", simLog().indexOf("line speed 19200")) > 0, 20000);
    }

    // ser2net goes away in the middle of an update over rfc2217:// and comes back; the
    // controller's boot loader kept listening, and flash --resume finishes the update through
    // the new connection without a Program press.
    void resumeOverRfc2217AfterDrop() {
        QVERIFY(startStation({"--press-delay", "0", "--speed-blind"}));
        QVERIFY(WriteAll(path("fw.hex"),
                         QByteArray::fromStdString(tq6::testing::HexText(ImageWithRunsOfFF()))));
        QProcess tool;
        tool.setProcessEnvironment(WithoutDisplay());
        QString out, err;
        bool pressed = false, dropped = false;
        connect(&tool, &QProcess::readyReadStandardOutput, this, [&] {
            out += QString::fromLocal8Bit(tool.readAllStandardOutput());
            if (!pressed && out.contains("Press Program button on PX-2")) {
                pressed = true;
                sim->write("press\n");
            }
            if (!dropped && out.contains("  25 %")) {
                dropped = true;
                server->stop();
            }
        });
        connect(&tool, &QProcess::readyReadStandardError, this,
                [&] { err += QString::fromLocal8Bit(tool.readAllStandardError()); });
        tool.start(TQ6CONFIG_PATH, {"flash", "--port", server->rfc2217(), path("fw.hex")});
        QVERIFY(tool.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, 300000);
        QVERIFY2(dropped, qPrintable(out + err));
        QVERIFY2(tool.exitCode() == 3, qPrintable(out + err));
        QVERIFY2(err.contains("tq6config flash --resume --port " + server->rfc2217()),
                 qPrintable(err));

        QVERIFY(server->start());
        const Result r = ToolOnceTheLineIsFree(
            {"flash", "--resume", "--port", server->rfc2217(), path("fw.hex")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err + server->log()));
        QVERIFY2(r.out.contains("Update complete"), qPrintable(r.out));
        QCOMPARE(tq6::testing::ProgramPresses(simLog()), 1);
    }

    // Over raw TCP the speed cannot be changed: the update is refused with the reason before
    // anything is sent.
    void flashOverRawTcpRefused() {
        QVERIFY(startStation({"--press-delay", "0"}));
        QVERIFY(WriteAll(path("fw.hex"),
                         QByteArray::fromStdString(tq6::testing::HexText(ImageWithRunsOfFF()))));
        const Result r = Tool({"flash", "--port", server->raw(), path("fw.hex")});
        QVERIFY2(r.exitCode == 3, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains("cannot change the line speed") && r.err.contains("rfc2217://"),
                 qPrintable(r.err));
        QVERIFY2(!simLog().contains("host->"), qPrintable(simLog()));
        QVERIFY(!simLog().contains("line speed"));
    }

    // A peer that sends endless telnet option requests and reads nothing: the answers the tool
    // owes it cannot pile up; it is dropped with the reason. A peer that floods valid replies:
    // the subcommand's waits keep time and its memory stays flat.
    void hostilePeers_data() {
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("endless option requests, never reading")
            << true << 3 << "the server does not read what the tool sends";
        QTest::newRow("a flood of replies") << false << 3 << "No answer from the controller for";
    }
    void hostilePeers() {
        QFETCH(bool, telnet);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        HostilePeer peer(telnet ? HostilePeer::Kind::TelnetOptions : HostilePeer::Kind::Flood);
        QVERIFY(peer.port() != 0);
        QVERIFY(WriteAll(path("file.json"),
                         BackupToJson(StationBackup{std::nullopt, {RadioBackup{}}})));
        const QString address =
            QStringLiteral("%1://127.0.0.1:%2").arg(telnet ? "rfc2217" : "tcp").arg(peer.port());
        Running tool({"diff", "--port", address, "--radio", "1", path("file.json")});
        QTRY_VERIFY_WITH_TIMEOUT(tool.finished(), 120000);
        QVERIFY2(tool.exitCode() == exitCode, qPrintable(tool.out + tool.err));
        QVERIFY2(tool.err.contains(says), qPrintable(tool.err));
        QVERIFY2(tool.peakKiB < kMemoryBoundKiB, qPrintable(QString::number(tool.peakKiB)));
        qInfo("peak memory %lld KiB, %lld bytes taken from the peer", tool.peakKiB, peer.sent());
    }

    // The window on a port whose peer floods replies (or never reads): its memory and its log
    // file stay bounded, and SIGTERM ends it within a second.
    void windowUnderHostilePeer_data() {
        QTest::addColumn<bool>("telnet");
        QTest::newRow("a flood of replies") << false;
        QTest::newRow("endless option requests, never reading") << true;
    }
    void windowUnderHostilePeer() {
        QFETCH(bool, telnet);
        HostilePeer peer(telnet ? HostilePeer::Kind::TelnetOptions : HostilePeer::Kind::Flood);
        QVERIFY(peer.port() != 0);
        const QString address =
            QStringLiteral("%1://127.0.0.1:%2").arg(telnet ? "rfc2217" : "tcp").arg(peer.port());
        QProcessEnvironment env = WithoutDisplay();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString log = path("window.log");
        Running window({"--port", address, "--log-file", log, "--settings", path("s.ini")}, env);
        if (telnet) {
            // Dropped, with the reason, and not connected again behind the operator's back.
            QTRY_VERIFY_WITH_TIMEOUT(ReadAll(log).contains("does not read") || window.finished(),
                                     120000);
        } else {
            // Far more lines than the message log keeps, up to the log file's own bound.
            QTRY_VERIFY_WITH_TIMEOUT(ReadAll(log).contains("nothing more is written to it") ||
                                         window.finished(),
                                     300000);
        }
        QVERIFY2(!window.finished(), qPrintable(window.err));
        QVERIFY2(window.peakKiB < kMemoryBoundKiB, qPrintable(QString::number(window.peakKiB)));
        QVERIFY(QFileInfo(log).size() < 9 * 1024 * 1024);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(window.p.processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(window.finished(), 60000);
        const qint64 took = clock.elapsed();
        QVERIFY2(window.exitCode() == 8, qPrintable(window.err));
        qInfo("peak memory %lld KiB, log %lld bytes, SIGTERM to exit %lld ms", window.peakKiB,
              QFileInfo(log).size(), took);
        // A second, on a machine whose cores are busy with other work as well.
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    }

    // ser2net answers a second connection to a port in use with a text, then closes it: the
    // tool quotes the text.
    void serverTextQuoted() {
        QVERIFY(startStation());
        QTcpSocket holder;
        for (int attempt = 0; attempt < 50 && holder.state() != QAbstractSocket::ConnectedState;
             ++attempt) {
            holder.abort();
            holder.connectToHost(QHostAddress::LocalHost,
                                 quint16(server->raw().section(':', -1).toUInt()));
            holder.waitForConnected(5000);
        }
        QCOMPARE(holder.state(), QAbstractSocket::ConnectedState);
        const Result r = Tool({"show", "--port", server->raw()});
        QVERIFY2(r.exitCode == 3, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains("the server closed the connection, saying \"Port already in use"),
                 qPrintable(r.err));
    }

    // Addresses that cannot be used: malformed ones are usage errors, an address where nobody
    // listens is named with the reason within a few seconds.
    void badAddresses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("no port number")
            << QStringList{"show", "--port", "tcp://127.0.0.1"} << 2 << "has no port number";
        QTest::newRow("port out of range")
            << QStringList{"backup", "--port", "rfc2217://pi:70000", "x.json"} << 2 << "1 to 65535";
        QTest::newRow("unknown kind")
            << QStringList{"flash", "--port", "telnet://pi:23", "x.hex"} << 2 << "unknown kind";
        const QString closed = QStringLiteral("rfc2217://127.0.0.1:%1").arg(Ser2net::freePort());
        QTest::newRow("nobody listens") << QStringList{"show", "--port", closed} << 3
                                        << "Cannot connect to " + closed + ": Connection refused";
        const QString closedRaw = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2net::freePort());
        QTest::newRow("nobody listens, raw")
            << QStringList{"backup", "--port", closedRaw, "x.json"} << 3
            << "Cannot connect to " + closedRaw + ": Connection refused";
    }
    void badAddresses() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QElapsedTimer clock;
        clock.start();
        const Result r = Tool(arguments);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(NetCliTest)
#include "NetCliTest.moc"
