// The subcommands as a script runs them: tq6config as a process without a display, against
// tq6-sim as another process that keeps its state in a file.
#include "AntennaCodec.h"
#include "Backup.h"
#include "TestFiles.h"
#include "ToolProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <unistd.h>

using namespace tq6;

namespace {

using Result = tq6::testing::ToolResult;
using tq6::testing::ReadAll;
using tq6::testing::Tool;
using tq6::testing::WithoutDisplay;
using tq6::testing::WriteAll;

// A backup without its firmware line: the controller reports its version once after it
// starts, so only the first connection to it sees one.
QByteArray WithoutFirmware(QByteArray json) {
    const qsizetype at = json.indexOf("\n  \"firmware\": ");
    if (at >= 0)
        json.remove(at, json.indexOf('\n', at + 1) - at);
    return json;
}

// Every value of every radio changed, names at the ten-byte limit included.
StationBackup ChangedEverything(StationBackup b) {
    for (RadioBackup& r : b.radios) {
        r.setup.type = 2;
        r.setup.civ = std::uint8_t(0x50 + r.radio);
        r.setup.baud = 3;
        r.setup.flags = {true, false, true, true};
        r.setup.aux = 4;
        r.setup.switchAddress = 7;
        for (std::size_t n = 0; n < r.antennaNames.size(); ++n)
            r.antennaNames[n] = "Yagi " + std::to_string(r.radio) + "." + std::to_string(n) + "  ";
        r.antennaNames[7] = "Dip\xC3\xB6l 8  "; // ten bytes with an umlaut
        for (std::size_t band = 0; band < r.defaultAntennas.size(); ++band) {
            r.defaultAntennas[band] = int((band + std::size_t(r.radio)) % 9);
            r.relayPatterns[band] = std::uint16_t(0xA5A5 ^ (band << 4) ^ unsigned(r.radio));
            r.bandLimitsKHz[band] = std::uint16_t(1000 * (band + 1) + unsigned(r.radio));
        }
    }
    return b;
}

// QSerialPort's lock file for `device` ("/dev/pts/3" -> LCK..pts_3), where it keeps them.
bool PortLocked(const QString& device) {
    const QString name = "LCK.." + device.mid(5).replace('/', '_');
    return QFileInfo::exists("/run/lock/" + name) || QFileInfo::exists("/var/lock/" + name);
}
// Where this user may lock a port at all.
bool CanLockPorts() {
    return ::access("/run/lock", W_OK) == 0 || ::access("/var/lock", W_OK) == 0;
}

using Running = tq6::testing::RunningTool;

// A HEX file of 4096 data bytes from address 0: the flash extent 0x1000 fills 16 pages
// exactly, where the page total shown in the window is 17.
QByteArray SixteenPages() {
    return tq6::testing::PatternHex(4096, 7);
}

const QStringList kSignalNames{"SIGINT", "SIGTERM", "SIGHUP"};
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A tq6-sim state file of four radios with random contents: names of any ten bytes (control
// characters, bytes that are not UTF-8, no blanks at all), relay patterns and band limits of any
// value, and the other fields anywhere in the ranges a backup keeps.
QByteArray RandomControllerState(unsigned seed) {
    std::mt19937 random(seed);
    const auto any = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto hex = [](int value, int digits) {
        return QByteArray::number(value, 16).rightJustified(digits, '0').toUpper();
    };
    QByteArray state = "tq6-sim-state 1\n";
    for (int radio = 1; radio <= 4; ++radio) {
        const QByteArray prefix = "radio " + QByteArray::number(radio) + ' ';
        const int type = any(0, 12);
        int civ = any(0, 255);
        if (type == 2 && civ == 0xFF) // an Icom at FF would start the controller's search
            civ = 0x94;
        state += prefix + "setup " + hex(type, 2) + hex(any(0, 6), 2) + hex(civ, 2);
        for (int flag = 0; flag < 4; ++flag)
            state += hex(any(0, 1), 2);
        state += hex(any(0, 4), 2) + hex(any(1, 7), 2) + '\n';
        for (int antenna = 1; antenna <= 8; ++antenna) {
            state += prefix + "name " + QByteArray::number(antenna) + ' ';
            for (int i = 0; i < 10; ++i)
                state += hex(any(0, 255), 2);
            state += '\n';
        }
        state += prefix + "antennas ";
        for (int band = 0; band < 12; ++band)
            state += hex(any(0, 8), 2);
        state += '\n';
        for (const char* words : {"relays", "segments"}) {
            state += prefix + words;
            for (int band = 0; band < 12; ++band)
                state += ' ' + hex(any(0, 0xFFFF), 4);
            state += '\n';
        }
    }
    return state;
}

// The configuration lines of a tq6-sim state file, without the flash and lock bits.
QByteArray RadioLines(const QByteArray& state) {
    QByteArray lines;
    for (const QByteArray& line : state.split('\n'))
        if (line.startsWith("radio "))
            lines += line + '\n';
    return lines;
}

} // namespace

class CliTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess sim;
    QString device;

    // tq6-sim unpaced, keeping its state in the test's folder; `extra` adds faults. With
    // `errors`, what it says on standard error (its --verbose log) goes to that file.
    bool startSim(const QStringList& extra = {}, const QString& errors = {}) {
        sim.setProcessChannelMode(errors.isEmpty() ? QProcess::ForwardedErrorChannel
                                                   : QProcess::SeparateChannels);
        sim.setStandardErrorFile(errors.isEmpty() ? QString() : errors);
        sim.start(TQ6SIM_PATH,
                  QStringList{"--exit-on-stdin-eof", "--state", dir.filePath("controller.state")} +
                      extra);
        if (!sim.waitForStarted())
            return false;
        while (!sim.canReadLine())
            if (!sim.waitForReadyRead(10000))
                return false;
        device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        return !device.isEmpty();
    }
    void stopSim() {
        if (sim.state() == QProcess::NotRunning)
            return;
        sim.closeWriteChannel(); // it saves its state and ends
        if (!sim.waitForFinished(10000)) {
            sim.kill();
            sim.waitForFinished();
        }
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    Result backup(const QString& file, const QStringList& more = {}) {
        return Tool(QStringList{"backup", "--port", device} + more + QStringList{file});
    }
    // A backup and its every value changed, in before.json and changed.json.
    void prepareRestore(StationBackup& before, StationBackup& changed) {
        QVERIFY(startSim());
        QCOMPARE(backup(path("before.json")).exitCode, 0);
        before = *BackupFromJson(ReadAll(path("before.json"))).backup;
        changed = ChangedEverything(before);
        QVERIFY(WriteAll(path("changed.json"), BackupToJson(changed)));
        stopSim();
    }
    // The controller (the simulator's saved state) against a restore's report: the sections
    // it printed as written and confirmed hold the new values, those it did not name as not
    // confirmed hold the old ones. Returns how many were confirmed.
    int checkController(const QString& out, const QString& err, const StationBackup& before,
                        const StationBackup& changed) {
        QStringList written;
        for (const QString& line : out.split('\n'))
            if (line.startsWith("written and confirmed: "))
                written << line.mid(23);
        if (!startSim())
            return -1;
        if (backup(path("after.json")).exitCode != 0)
            return -1;
        const StationBackup after = *BackupFromJson(ReadAll(path("after.json"))).backup;
        int failures = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const RadioBackup& now = after.radios[i];
            const RadioBackup& want = changed.radios[i];
            const RadioBackup& old = before.radios[i];
            const auto check = [&](const QString& section, bool same, bool wasSame) {
                const QString item = QStringLiteral("radio %1 %2").arg(i + 1).arg(section);
                if (written.contains(item) ? !same
                                           : !err.contains("not confirmed: " + item) && !wasSame) {
                    qWarning("%s is not as the report says", qPrintable(item));
                    ++failures;
                }
            };
            check("radio setup", now.setup == want.setup, now.setup == old.setup);
            check("antenna names", now.antennaNames == want.antennaNames,
                  now.antennaNames == old.antennaNames);
            check("default antennas", now.defaultAntennas == want.defaultAntennas,
                  now.defaultAntennas == old.defaultAntennas);
            check("relay patterns", now.relayPatterns == want.relayPatterns,
                  now.relayPatterns == old.relayPatterns);
            check("band limits", now.bandLimitsKHz == want.bandLimitsKHz,
                  now.bandLimitsKHz == old.bandLimitsKHz);
        }
        return failures ? -1 : int(written.size());
    }

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void cleanup() {
        stopSim();
        QFile::remove(path("controller.state"));
    }

    // A subcommand for one radio asks the controller only about that radio: none of the
    // window's link-up loads (radio 1's setup, antennas, names and limits) go out first, and
    // no frame, the status polls included, is addressed to another radio. The simulator's
    // --verbose log shows every frame the host sent.
    void onlyTheRadioAskedFor_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("backup") << QStringList{"backup", "--radio", "3", path("radio3.json")};
        QTest::newRow("show") << QStringList{"show", "--radio", "3"};
    }
    void onlyTheRadioAskedFor() {
        QFETCH(QStringList, arguments);
        const QString log = path("sim.log");
        QVERIFY(startSim({"--verbose"}, log));
        const Result r = Tool(arguments + QStringList{"--port", device});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        stopSim();
        const QString traffic = QString::fromLocal8Bit(ReadAll(log));
        QSet<QString> addresses;
        int frames = 0;
        for (const QString& line : traffic.split('\n')) {
            if (!line.contains("host->"))
                continue;
            static const QRegularExpression frame("\\[R([0-9A-F]{2})T");
            for (const auto& m : frame.globalMatch(line)) {
                addresses.insert(m.captured(1));
                ++frames;
            }
        }
        QVERIFY2(frames > 0, qPrintable(traffic));
        QCOMPARE(addresses, QSet<QString>{"1B"});
    }

    // show FILE prints a backup file as show prints the controller that holds it, with no
    // port; a file a restore refuses is refused with the restore's words and status.
    void showFilePrintsAsTheController_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("text") << QStringList{};
        QTest::newRow("json") << QStringList{"--json"};
        QTest::newRow("radio 2") << QStringList{"--radio", "2"};
        QTest::newRow("json radio 3 and 1")
            << QStringList{"--json", "--radio", "3", "--radio", "1"};
    }
    void showFilePrintsAsTheController() {
        QFETCH(QStringList, options);
        QVERIFY(startSim());
        QCOMPARE(backup(path("held.json")).exitCode, 0);
        const Result controller = Tool(QStringList{"show", "--port", device} + options);
        QVERIFY2(controller.exitCode == 0, qPrintable(controller.err));
        stopSim();
        const Result file = Tool(QStringList{"show", path("held.json")} + options);
        QVERIFY2(file.exitCode == 0, qPrintable(file.err));
        // The controller reports its firmware version once per power-up: the backup has it,
        // a later show may not. Everything else is the same, line for line.
        const auto withoutFirmware = [](const QString& out) {
            QStringList lines = out.split('\n');
            lines.removeIf([](const QString& line) {
                return line.startsWith("Firmware: ") || line.startsWith("  \"firmware\": ");
            });
            return lines;
        };
        QCOMPARE(withoutFirmware(file.out), withoutFirmware(controller.out));
        QVERIFY(file.out.contains("TQ-6 v2.07 (sim)"));
        QVERIFY(file.err.isEmpty());
    }
    void showFileRefusals() {
        QVERIFY(WriteAll(path("bad.json"), "{\"format\": \"tq6config-backup\", \"version\": 9}"));
        const Result bad = Tool({"show", path("bad.json")});
        QCOMPARE(bad.exitCode, 4);
        const Result restore =
            Tool({"restore", "--port", "/dev/tq6-no-such-port", path("bad.json")});
        QCOMPARE(bad.err, restore.err);
        QCOMPARE(Tool({"show", path("missing.json")}).exitCode, 4);
        // A file and a port at once is a usage error; so are two files.
        QCOMPARE(Tool({"show", "--port", "/dev/null", path("bad.json")}).exitCode, 2);
        QCOMPARE(Tool({"show", path("bad.json"), path("bad.json")}).exitCode, 2);
    }

    // Backup, change everything, restore, back up again: the files are identical, and the
    // first backup restores the controller as it was.
    void roundTrip() {
        QVERIFY(startSim());
        Result r = backup(path("before.json"));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QByteArray before = ReadAll(path("before.json"));
        const BackupParseResult parsed = BackupFromJson(before);
        QVERIFY2(parsed.backup, parsed.error.c_str());
        QCOMPARE(parsed.backup->radios.size(), std::size_t(4));
        QVERIFY(parsed.backup->firmwareVersion.has_value());

        const QByteArray changed = BackupToJson(ChangedEverything(*parsed.backup));
        QVERIFY(changed != before);
        QVERIFY(WriteAll(path("changed.json"), changed));
        r = Tool({"restore", "--port", device, path("changed.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out.count("written and confirmed: "), 20);
        r = backup(path("after.json"));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(WithoutFirmware(ReadAll(path("after.json"))), WithoutFirmware(changed));

        r = Tool({"restore", "--port", device, path("before.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = backup(path("again.json"));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(WithoutFirmware(ReadAll(path("again.json"))), WithoutFirmware(before));

        // show --json is the same document.
        r = Tool({"show", "--json", "--port", device});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(WithoutFirmware(r.out.toUtf8()), WithoutFirmware(before));
    }

    // --radio picks radios; a restore of one radio leaves the others alone.
    void oneRadio() {
        QVERIFY(startSim());
        QCOMPARE(backup(path("all.json")).exitCode, 0);
        StationBackup all = *BackupFromJson(ReadAll(path("all.json"))).backup;
        QVERIFY(WriteAll(path("changed.json"), BackupToJson(ChangedEverything(all))));
        Result r = Tool({"restore", "--radio", "3", "--port", device, path("changed.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out.count("written and confirmed: radio 3 "), 5);
        QCOMPARE(r.out.count("written and confirmed: "), 5);
        r = backup(path("now.json"));
        QCOMPARE(r.exitCode, 0);
        const StationBackup now = *BackupFromJson(ReadAll(path("now.json"))).backup;
        const StationBackup changed = ChangedEverything(all);
        for (int i = 0; i < 4; ++i)
            QVERIFY(now.radios[std::size_t(i)] ==
                    (i == 2 ? changed.radios[2] : all.radios[std::size_t(i)]));
        r = backup(path("two.json"), {"--radio", "2"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(BackupFromJson(ReadAll(path("two.json"))).backup->radios.size(), std::size_t(1));
    }

    // A file that would be refused is refused before the port is even opened: a port that
    // does not exist would give exit status 3.
    void badBackupFilesSendNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "not JSON";
        QTest::newRow("unknown version")
            << QByteArray(R"({"format": "tq6config-backup", "version": 3, "radios": []})")
            << "version";
        QTest::newRow("no radios")
            << QByteArray(R"({"format": "tq6config-backup", "version": 1, "radios": []})")
            << "radios";
        QTest::newRow("extra field")
            << QByteArray(R"({"format": "tq6config-backup", "version": 1, "radios": [], "x": 1})")
            << "x";
    }
    void badBackupFilesSendNothing() {
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        QVERIFY(WriteAll(path("bad.json"), text));
        const Result r = Tool({"restore", "--port", "/dev/tq6-no-such-port", path("bad.json")});
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QVERIFY(r.err.contains("Nothing was sent to the controller."));
    }

    // Values a backup cannot hold, edited into a real backup: each is named by its field.
    void editedBackupRefused_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("field");
        QTest::newRow("limit over 65535")
            << QByteArray("\"upperKHz\": 2000") << QByteArray("\"upperKHz\": 70000") << "upperKHz";
        QTest::newRow("name over ten bytes")
            << QByteArray("\"name\": \"Antenna 1 \"")
            << QByteArray("\"name\": \"Antenna 1 and more\"") << "name";
        QTest::newRow("switch address") << QByteArray("\"switchAddress\": 1")
                                        << QByteArray("\"switchAddress\": 9") << "switchAddress";
        QTest::newRow("missing field")
            << QByteArray("\"polling\": false,") << QByteArray() << "polling";
    }
    void editedBackupRefused() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, field);
        QVERIFY(startSim());
        QCOMPARE(backup(path("good.json")).exitCode, 0);
        QByteArray text = ReadAll(path("good.json"));
        QVERIFY(text.contains(from));
        text.replace(text.indexOf(from), from.size(), to);
        QVERIFY(WriteAll(path("edited.json"), text));
        const Result r = Tool({"restore", "--port", "/dev/tq6-no-such-port", path("edited.json")});
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(field), qPrintable(r.err));
    }

    // The line goes away in the middle of a restore: the restore stops, says exactly which
    // sections were written, and they are the ones the controller now holds.
    void controllerLostMidRestore() {
        StationBackup before, changed;
        prepareRestore(before, changed);
        // About a radio and a half of traffic, then the line closes. Every section is written
        // (--all), so the line closes among the writes.
        QVERIFY(startSim({"--close-after-bytes", "6000"}));
        const Result r = Tool({"restore", "--all", "--port", device, path("changed.json")});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("tq6config: not confirmed: radio "), qPrintable(r.err));
        QVERIFY(r.err.contains("The restore stopped"));
        stopSim();

        // What the report says against what the controller holds; something was written.
        QVERIFY2(checkController(r.out, r.err, before, changed) > 0, qPrintable(r.out + r.err));
    }

    // A restore reads the controller before it writes: a line lost while it reads leaves the
    // controller exactly as it was, and the report says nothing was written.
    void lostWhileReadingFirstWritesNothing() {
        StationBackup before, changed;
        prepareRestore(before, changed);
        QVERIFY(startSim({"--close-after-bytes", "6000"}));
        const Result r = Tool({"restore", "--port", device, path("changed.json")});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("nothing was written; the controller is as it was."),
                 qPrintable(r.err));
        QVERIFY2(!r.out.contains("written and confirmed") && !r.err.contains("not confirmed"),
                 qPrintable(r.out + r.err));
        QCOMPARE(int(r.err.count("not written: ")), 20);
        stopSim();
        QCOMPARE(checkController(r.out, r.err, before, changed), 0);
    }

    // Over a line that garbles replies, a backup is either the same as over a clean line or
    // not written at all (exit status 9); never a file with other values.
    void noisyBackupIsRightOrNotWritten_data() {
        QTest::addColumn<QString>("corrupt");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<bool>("mustFail");
        for (const char* seed : {"1", "2", "3", "4", "5"})
            QTest::addRow("5 %% of replies, seed %s", seed) << "0.05" << seed << false;
        // Corruptions that decode alike ("0Z" and "0N" both read as 0) must not agree.
        for (const char* seed : {"1", "2", "3", "4", "5", "6"})
            QTest::addRow("30 %% of replies, seed %s", seed) << "0.3" << seed << false;
        QTest::newRow("every reply") << "1"
                                     << "1" << true;
    }
    void noisyBackupIsRightOrNotWritten() {
        QFETCH(QString, corrupt);
        QFETCH(QString, seed);
        QFETCH(bool, mustFail);
        QFile::remove(path("noisy.json"));
        QVERIFY(WriteAll(path("controller.state"), RandomControllerState(seed.toUInt())));
        QVERIFY(startSim());
        QCOMPARE(backup(path("clean.json"), {"--radio", "1"}).exitCode, 0);
        stopSim();
        QVERIFY(startSim({"--corrupt-replies", corrupt, "--seed", seed}));
        const Result r = backup(path("noisy.json"), {"--radio", "1"});
        if (r.exitCode == 9 || mustFail) {
            QVERIFY2(r.exitCode == 9, qPrintable(r.out + r.err));
            QVERIFY2(r.err.contains("did not agree") && r.err.contains("radio 1 "),
                     qPrintable(r.err));
            QVERIFY(!QFile::exists(path("noisy.json")));
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(WithoutFirmware(ReadAll(path("noisy.json"))),
                 WithoutFirmware(ReadAll(path("clean.json"))));
    }

    // diff over a line that garbles replies: the same as over a clean line (0) or nothing
    // compared (9); never a difference the controller does not hold.
    void noisyDiffIsSameOrNothing_data() {
        QTest::addColumn<QString>("seed");
        for (const char* seed : {"1", "2", "3", "4", "5", "6"})
            QTest::addRow("30 %% of replies, seed %s", seed) << seed;
    }
    void noisyDiffIsSameOrNothing() {
        QFETCH(QString, seed);
        QVERIFY(WriteAll(path("controller.state"), RandomControllerState(seed.toUInt())));
        QVERIFY(startSim());
        QCOMPARE(backup(path("clean.json")).exitCode, 0);
        stopSim();
        QVERIFY(startSim({"--corrupt-replies", "0.3", "--seed", seed}));
        const Result r = Tool({"diff", "--port", device, path("clean.json")});
        QVERIFY2(r.exitCode == 0 || r.exitCode == 9, qPrintable(r.out + r.err));
        if (r.exitCode == 0)
            QVERIFY2(r.out.contains("The controller holds what"), qPrintable(r.out));
    }

    // A name held as the bytes 78 1B (x, ESC) against a file whose name is the text x\e: one
    // value differs, and the two print differently.
    void escapedValuesStayApart() {
        QVERIFY(WriteAll(path("controller.state"), "tq6-sim-state 1\n"
                                                   "radio 1 name 1 781B2020202020202020\n"));
        QVERIFY(startSim());
        QCOMPARE(backup(path("held.json"), {"--radio", "1"}).exitCode, 0);
        StationBackup file = *BackupFromJson(ReadAll(path("held.json"))).backup;
        file.radios[0].antennaNames[0] = "x\\e       ";
        QVERIFY(WriteAll(path("file.json"), BackupToJson(file)));
        const Result d = Tool({"diff", "--port", device, "--radio", "1", path("file.json")});
        QVERIFY2(d.exitCode == 7, qPrintable(d.out + d.err));
        QVERIFY2(d.out.contains(R"(radio 1 antenna names, antenna 1: controller x\e; file x\\e)"
                                "\n") &&
                     d.out.contains("in 1 value of 1 section"),
                 qPrintable(d.out));
    }

    // A file whose CI-V address is FF (auto-detect): once the controller has found the radio's
    // address, diff takes it as the file's auto-detect and says what was found, and a restore
    // does not write the setup again.
    void civAutoDetectSettles() {
        QVERIFY(startSim({"--civ-delay", "100", "--civ-address", "5E"}));
        QCOMPARE(backup(path("held.json")).exitCode, 0);
        StationBackup file = *BackupFromJson(ReadAll(path("held.json"))).backup;
        file.radios[0].setup.type = 2; // Icom: the controller searches for the address
        file.radios[0].setup.civ = 0xFF;
        QVERIFY(WriteAll(path("file.json"), BackupToJson(file)));
        const Result first = Tool({"restore", "--port", device, path("file.json")});
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        QVERIFY2(first.out.contains("written and confirmed: radio 1 radio setup"),
                 qPrintable(first.out));
        // The search ends a moment later; until then the controller reports FF itself.
        Result d;
        for (int attempt = 0; attempt < 50 && !d.out.contains("Note:"); ++attempt) {
            d = Tool({"diff", "--port", device, path("file.json")});
            QVERIFY2(d.exitCode == 0, qPrintable(d.out + d.err));
        }
        QVERIFY2(d.out.contains("Note: radio 1 radio setup: the file's CI-V address is FF "
                                "(auto-detect); the controller found 5E\n"),
                 qPrintable(d.out));
        const Result again = Tool({"restore", "--port", device, path("file.json")});
        QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
        QCOMPARE(int(again.out.count("unchanged: ")), 20);
    }

    // Two names of one device (its path and a link to it), the window on one and a subcommand
    // on the other: the second is told at once that the port is in use.
    void onePortTwoPaths_data() {
        QTest::addColumn<bool>("windowOnLink");
        QTest::newRow("window on the device, subcommand on a link") << false;
        QTest::newRow("window on a link, subcommand on the device") << true;
    }
    void onePortTwoPaths() {
        QFETCH(bool, windowOnLink);
        if (!CanLockPorts())
            QSKIP("this user may not lock ports");
        QVERIFY(startSim());
        QCOMPARE(backup(path("held.json"), {"--radio", "1"}).exitCode, 0);
        const QString link = path("LINK");
        QFile::remove(link);
        QVERIFY(QFile::link(device, link));
        QProcessEnvironment env = WithoutDisplay();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        Running window({"--port", windowOnLink ? link : device, "--settings", path("settings.ini")},
                       env);
        QTRY_VERIFY_WITH_TIMEOUT(PortLocked(device) || window.finished(), 60000);
        QVERIFY2(!window.finished(), qPrintable(window.err));
        const Result d = Tool(
            {"diff", "--port", windowOnLink ? device : link, "--radio", "1", path("held.json")});
        QVERIFY2(d.exitCode == 3, qPrintable(d.out + d.err));
        QVERIFY2(d.err.contains("Another program is using it"), qPrintable(d.err));
        window.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(window.finished(), 60000);
        QVERIFY(!PortLocked(device));
    }

    // Whatever a controller holds, its backup restores it byte for byte: random contents with
    // names of any bytes, backed up, the controller reset to its factory state, restored.
    void anyContentsRoundTrip_data() {
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed : {11u, 12u, 13u})
            QTest::addRow("seed %u", seed) << seed;
    }
    void anyContentsRoundTrip() {
        QFETCH(unsigned, seed);
        const QByteArray contents = RandomControllerState(seed);
        QVERIFY(WriteAll(path("controller.state"), contents));
        QVERIFY(startSim());
        Result r = backup(path("taken.json"));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QByteArray taken = ReadAll(path("taken.json"));
        QVERIFY(taken.contains("\"hex\": "));
        stopSim();
        QVERIFY(QFile::remove(path("controller.state")));

        QVERIFY(startSim());
        QVERIFY(RadioLines(contents) != RadioLines(ReadAll(path("controller.state"))));
        r = Tool({"restore", "--port", device, path("taken.json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        r = backup(path("again.json"));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(WithoutFirmware(ReadAll(path("again.json"))), WithoutFirmware(taken));
        stopSim(); // saves its state
        QCOMPARE(RadioLines(ReadAll(path("controller.state"))), RadioLines(contents));
    }

    // The operator presses Program when the tool asks for it (the test, on the simulator's
    // standard input), or never.
    void flash_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("press");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        const QByteArray good = ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
        QTest::newRow("programmed and verified")
            << QStringList{} << good << true << 0 << "Update complete";
        QTest::newRow("refused file")
            << QStringList{} << QByteArray(":1000000000XX\n") << true << 4 << "non-hex character";
        QTest::newRow("no prompt")
            << QStringList{} << good << false << 3 << "Failed to enter program mode";
        QTest::newRow("read-back differs") << QStringList{"--corrupt-readback", "3"} << good << true
                                           << 6 << "Verification failed at 0003";
        QTest::newRow("question mark for an ack")
            << QStringList{"--bootloader-nak"} << good << true << 5 << "upload failed";
        // The line goes away while the flash is read back (after some 790 of the upload's 1170
        // bytes): shown as "upload failed" in the window, and a lost line all the same.
        QTest::newRow("line lost while reading back")
            << QStringList{"--close-after-bytes", "1000"} << good << true << 3
            << "Upload failed: the port went away during read word at word 0x";
        // Files without a byte of firmware would only erase the flash.
        const QString noData = "holds no data records";
        QTest::newRow("empty file") << QStringList{} << QByteArray() << true << 4 << noData;
        QTest::newRow("only end of file")
            << QStringList{} << QByteArray(":00000001FF\n") << true << 4 << noData;
        QTest::newRow("a backup's JSON")
            << QStringList{} << QByteArray("{\n  \"format\": \"tq6config-backup\"\n}\n") << true
            << 4 << noData;
        QTest::newRow("a text file")
            << QStringList{} << QByteArray("TQ-6 firmware 2.08 release notes\n") << true << 4
            << noData;
    }
    void flash() {
        QFETCH(QStringList, simArgs);
        QFETCH(QByteArray, hex);
        QFETCH(bool, press);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QVERIFY(startSim(QStringList{"--press-delay", "0"} + simArgs));
        QVERIFY(WriteAll(path("TQ-6-test.hex"), hex));
        QProcess tool;
        tool.setProcessEnvironment(WithoutDisplay());
        QString out, err;
        bool pressed = false;
        connect(&tool, &QProcess::readyReadStandardOutput, this, [&] {
            out += QString::fromLocal8Bit(tool.readAllStandardOutput());
            if (press && !pressed && out.contains("Press Program button on PX-2")) {
                pressed = true;
                sim.write("press\n");
            }
        });
        connect(&tool, &QProcess::readyReadStandardError, this,
                [&] { err += QString::fromLocal8Bit(tool.readAllStandardError()); });
        tool.start(TQ6CONFIG_PATH, {"flash", "--port", device, path("TQ-6-test.hex")});
        QVERIFY(tool.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, 120000);
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == exitCode, qPrintable(out + err));
        QVERIFY2((out + err).contains(says), qPrintable(out + err));
        if (exitCode == 4) {
            QVERIFY2(err.contains("Nothing was sent to the controller."), qPrintable(err));
            QVERIFY2(!(out + err).contains("Erasing"), qPrintable(out + err));
        }
    }

    // A signal in the middle of a restore: the section in flight is finished and confirmed,
    // the rest is listed as not written, exit 8, the port's lock file is gone, and the
    // controller holds exactly what was reported.
    void restoreInterrupted_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        for (int i = 0; i < 3; ++i)
            QTest::newRow(qPrintable(kSignalNames[i])) << kSignals[i] << kSignalNames[i];
    }
    void restoreInterrupted() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        StationBackup before, changed;
        prepareRestore(before, changed);
        if (QTest::currentTestFailed())
            return;
        // Paced like a real line: the restore takes seconds, the signal lands in its middle.
        QVERIFY(startSim({"--pace"}));
        Running tool({"restore", "--port", device, path("changed.json")});
        QTRY_VERIFY_WITH_TIMEOUT(tool.out.contains("written and confirmed: ") || tool.finished(),
                                 60000);
        QVERIFY2(!tool.finished(), qPrintable(tool.out + tool.err));
        if (CanLockPorts())
            QVERIFY(PortLocked(device));
        tool.signal(signal);
        QTRY_VERIFY_WITH_TIMEOUT(tool.finished(), 60000);
        QVERIFY2(tool.exitCode() == 8, qPrintable(tool.out + tool.err));
        QVERIFY2(tool.err.contains("tq6config: stopped by " + name +
                                   ": the sections confirmed above are written"),
                 qPrintable(tool.err));
        QVERIFY2(tool.err.contains("not written: radio 4 band limits"), qPrintable(tool.err));
        QVERIFY(!PortLocked(device));
        stopSim();
        const int confirmed = checkController(tool.out, tool.err, before, changed);
        QVERIFY2(confirmed >= 1, qPrintable(tool.out + tool.err));
        QCOMPARE(confirmed + int(tool.err.count("not written: ")) +
                     int(tool.err.count("not confirmed: ")),
                 20);
    }

    // show and backup stop reading at once: nothing printed, no file, exit 8, no lock left.
    void readInterrupted_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("backup SIGTERM") << "backup" << int(SIGTERM) << "SIGTERM";
        QTest::newRow("backup SIGINT") << "backup" << int(SIGINT) << "SIGINT";
        QTest::newRow("show SIGHUP") << "show" << int(SIGHUP) << "SIGHUP";
    }
    void readInterrupted() {
        QFETCH(QString, command);
        QFETCH(int, signal);
        QFETCH(QString, name);
        if (!CanLockPorts())
            QSKIP("no lock folder this user may write: nothing shows that the port is open");
        QVERIFY(startSim({"--pace"}));
        Running tool(command == "backup"
                         ? QStringList{"backup", "--port", device, path("interrupted.json")}
                         : QStringList{"show", "--port", device});
        // The port is open: the command is under way.
        QTRY_VERIFY_WITH_TIMEOUT(PortLocked(device) || tool.finished(), 60000);
        QVERIFY2(!tool.finished(), qPrintable(tool.out + tool.err));
        tool.signal(signal);
        QTRY_VERIFY_WITH_TIMEOUT(tool.finished(), 60000);
        QVERIFY2(tool.exitCode() == 8, qPrintable(tool.out + tool.err));
        QVERIFY2(tool.err.contains("tq6config: stopped by " + name), qPrintable(tool.err));
        QCOMPARE(tool.out, QString());
        QVERIFY(!QFileInfo::exists(path("interrupted.json")));
        QVERIFY(!PortLocked(device));
    }

    // A signal while flash writes: it stops between two boot-loader commands, says how many
    // pages were written, exits 8 and leaves no lock.
    void flashInterrupted_data() { restoreInterrupted_data(); }
    void flashInterrupted() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QVERIFY(startSim({"--pace", "--press-delay", "0"}));
        QVERIFY(WriteAll(path("sixteen.hex"), SixteenPages()));
        Running tool({"flash", "--port", device, path("sixteen.hex")});
        QTRY_VERIFY_WITH_TIMEOUT(tool.out.contains("Press Program button") || tool.finished(),
                                 60000);
        sim.write("press\n");
        QTRY_VERIFY_WITH_TIMEOUT(tool.out.contains("  25 %") || tool.finished(), 60000);
        QVERIFY2(!tool.finished(), qPrintable(tool.out + tool.err));
        tool.signal(signal);
        QTRY_VERIFY_WITH_TIMEOUT(tool.finished(), 60000);
        QVERIFY2(tool.exitCode() == 8, qPrintable(tool.out + tool.err));
        const QRegularExpressionMatch said =
            QRegularExpression("tq6config: stopped by " + name +
                               ": the flash was erased; (\\d+) of 16 pages written, none "
                               "verified\\.\\n")
                .match(tool.err);
        QVERIFY2(said.hasMatch(), qPrintable(tool.err));
        const int written = said.captured(1).toInt();
        QVERIFY2(written >= 4 && written < 16, qPrintable(tool.err));
        QVERIFY(!PortLocked(device));
    }

    // The line vanishes in the middle: the command ends at once (not after its retries, 6 s),
    // in its own words, with what became of the device.
    void lostPortEndsAtOnce_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("backup") << "backup";
        QTest::newRow("restore") << "restore";
    }
    void lostPortEndsAtOnce() {
        QFETCH(QString, command);
        StationBackup before, changed;
        prepareRestore(before, changed);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(startSim({"--close-after-bytes", "1500"}));
        QElapsedTimer sinceLoss;
        QObject context;
        // The simulator ends when it closes the line.
        connect(&sim, &QProcess::finished, &context, [&sinceLoss] { sinceLoss.start(); });
        Running tool(command == "backup"
                         ? QStringList{"backup", "--port", device, path("lost.json")}
                         : QStringList{"restore", "--port", device, path("changed.json")});
        QTRY_VERIFY_WITH_TIMEOUT(tool.finished(), 60000);
        const qint64 after = sinceLoss.isValid() ? sinceLoss.elapsed() : -1;
        QVERIFY2(tool.exitCode() == 3, qPrintable(tool.out + tool.err));
        QVERIFY2(sinceLoss.isValid(), "the line was never closed");
        // Generous against a busy machine, and still far from the retry wait.
        QVERIFY2(after < 3000, qPrintable(QString::number(after) + " ms"));
        QVERIFY2(tool.err.contains("tq6config: lost the port " + device +
                                   ": the device no longer exists."),
                 qPrintable(tool.err));
        QVERIFY2(!tool.err.contains("Choose it again"), qPrintable(tool.err));
        QVERIFY2(!tool.err.contains("Inappropriate ioctl"), qPrintable(tool.err));
        if (command == "backup") {
            QVERIFY(tool.err.contains("the backup was not written"));
            QVERIFY(!QFileInfo::exists(path("lost.json")));
        } else {
            QVERIFY(tool.err.contains("The restore stopped"));
        }
    }

    // Progress of flash, on a terminal and as plain lines: each phase ends at the true total
    // (16 pages are 4096 bytes), plain lines pass every quarter, the Program countdown goes
    // down a second at a time.
    void flashProgress_data() {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("plain") << false;
        QTest::newRow("terminal") << true;
    }
    void flashProgress() {
        QFETCH(bool, terminal);
        QVERIFY(startSim({"--press-delay", "0"}));
        QVERIFY(WriteAll(path("sixteen.hex"), SixteenPages()));
        int master = -1, slave = -1;
        char name[128] = {};
        if (terminal) {
            QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        }
        Running tool({"flash", "--port", device, path("sixteen.hex")}, WithoutDisplay(),
                     terminal ? QString::fromLocal8Bit(name) : QString());
        QString screen;
        const auto text = [&]() -> const QString& {
            if (terminal) {
                char buf[4096];
                ssize_t n;
                while ((n = ::read(master, buf, sizeof buf)) > 0)
                    screen += QString::fromLocal8Bit(buf, n);
                return screen;
            }
            return tool.out;
        };
        // On a terminal the countdown is seen down to 8 before Program is pressed.
        const QString pressAt = terminal ? "8 s left" : "Press Program button";
        QTRY_VERIFY_WITH_TIMEOUT(text().contains(pressAt) || tool.finished(), 60000);
        sim.write("press\n");
        QTRY_VERIFY_WITH_TIMEOUT((text(), tool.finished()), 120000);
        text();
        if (terminal) {
            ::close(slave);
            ::close(master);
        }
        const QString all = (terminal ? screen : tool.out) + tool.err;
        QVERIFY2(tool.exitCode() == 0, qPrintable(all));
        QVERIFY2(all.contains("Firmware update complete: 16 pages written and verified"),
                 qPrintable(all));
        const QStringList lines = all.split(QRegularExpression("[\\r\\n]"), Qt::SkipEmptyParts);
        const QStringList phases{"Writing data", "Reading back data", "Verifying data"};
        if (terminal) {
            for (const QString& phase : phases) {
                QString last;
                for (const QString& line : lines)
                    if (line.startsWith(phase + ":"))
                        last = line.trimmed();
                QCOMPARE(last, phase + ": 4096 of 4096 bytes (100 %)");
            }
            QList<int> countdown;
            const QRegularExpression left("^Waiting for the boot loader: (\\d+) s left");
            for (const QString& line : lines)
                if (const auto m = left.match(line); m.hasMatch())
                    countdown << m.captured(1).toInt();
            QVERIFY2(countdown.size() >= 3 && countdown.first() == 10, qPrintable(all.left(2000)));
            for (qsizetype i = 1; i < countdown.size(); ++i)
                QVERIFY2(countdown[i] == countdown[i - 1] - 1, qPrintable(all.left(2000)));
        } else {
            for (const QString& phase : phases) {
                const qsizetype from = lines.indexOf(phase);
                QVERIFY2(from >= 0, qPrintable(phase));
                QStringList quarters;
                for (qsizetype i = from + 1; i < lines.size() && !phases.contains(lines[i]); ++i)
                    if (lines[i].endsWith(" %"))
                        quarters << lines[i].trimmed();
                QCOMPARE(quarters, (QStringList{"25 %", "50 %", "75 %", "100 %"}));
            }
        }
    }

    // The window, as a desktop logout or Ctrl+C in its terminal ends it: it logs that it
    // stopped, closes the port (no lock file left) and exits 8.
    void windowInterrupted_data() { restoreInterrupted_data(); }
    void windowInterrupted() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QVERIFY(startSim());
        QFile::remove(path("window.log")); // the log file is appended to
        QProcessEnvironment env = WithoutDisplay();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        Running window({"--port", device, "--log-file", path("window.log"), "--settings",
                        path("settings.ini")},
                       env);
        QTRY_VERIFY_WITH_TIMEOUT(
            ReadAll(path("window.log")).contains("Connected to " + device.toLocal8Bit()) ||
                window.finished(),
            60000);
        QVERIFY2(!window.finished(), qPrintable(window.err));
        if (CanLockPorts())
            QVERIFY(PortLocked(device));
        window.signal(signal);
        QTRY_VERIFY_WITH_TIMEOUT(window.finished(), 60000);
        QVERIFY2(window.exitCode() == 8, qPrintable(window.err));
        const QString log = QString::fromUtf8(ReadAll(path("window.log")));
        QVERIFY2(log.contains("Closed the port " + device), qPrintable(log));
        QVERIFY2(log.contains("Stopped by " + name), qPrintable(log));
        QVERIFY(!PortLocked(device));
    }

    void usageAndLink_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{"backup", "--help"} << 0
                              << "Usage: tq6config backup [options] FILE";
        QTest::newRow("help lists exit codes") << QStringList{"flash", "-h"} << 0 << "Exit status";
        QTest::newRow("no port") << QStringList{"show"} << 2 << "--port PATH or --simulate";
        QTest::newRow("no file") << QStringList{"backup", "--port", "/dev/null"} << 2
                                 << "needs FILE";
        QTest::newRow("bad radio")
            << QStringList{"show", "--port", "x", "--radio", "5"} << 2 << "--radio takes 1 to 4";
        QTest::newRow("unknown option")
            << QStringList{"show", "--frobnicate"} << 2 << "Unknown option";
        QTest::newRow("port missing") << QStringList{"show", "--port", "/dev/tq6-no-such-port"} << 3
                                      << "Cannot open /dev/tq6-no-such-port";
    }
    void usageAndLink() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const Result r = Tool(arguments);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
        QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
    }

    // Names on the controller, its firmware text and relay names in the settings file reach a
    // terminal escaped: nothing in them retitles or clears it, or reorders what it shows.
    void showEscapesWhatItPrints() {
        // ESC ] 0 ; owned BEL retitles a terminal; ESC [ 2 J clears it; U+202E reverses what
        // follows; a line break would start a line of the name's own.
        QVERIFY(WriteAll(path("controller.state"),
                         "tq6-sim-state 1\n"
                         "radio 1 name 1 1B5D303B6F776E656407\n"
                         "radio 1 name 2 1B5B324A202020202020\n"
                         "radio 1 name 3 6162E280AE6364202020\n"
                         "radio 1 name 4 4C696E650A4F4B212020\n"
                         "radio 1 relays 0001 0001 0001 0001 0001 0001 0001 0001 0001 0001 0001 "
                         "0001\n"));
        QVERIFY(WriteAll(path("names.ini"), "[Radio-1]\nRelay-1=\x1B[31mRed\xC2\x9B\n"));
        QVERIFY(startSim({"--firmware-version", "\x1B[2Jv9"}));
        const Result r =
            Tool({"show", "--port", device, "--radio", "1", "--settings", path("names.ini")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString shown = r.out;
        for (const QChar c : shown) {
            const auto u = c.unicode();
            QVERIFY2(u == '\n' ||
                         (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0) && u != 0x202E),
                     qPrintable(QString::number(u, 16) + " in:\n" + shown));
        }
        for (const char* part : {"\\e]0;owned\\x07", "\\e[2J", "ab\\u202Ecd", "Line\\nOK!",
                                 "\\e[31mRed\\x9B", "Firmware: \\e[2Jv9"})
            QVERIFY2(shown.contains(part), qPrintable(QString(part) + " not in:\n" + shown));
    }

    // diff and restore against what tq6-sim itself sees on its line: the frames that write
    // (radio setup 0x21, a name 0x4E, the antenna table 0x09, a relay pattern 0x0E, a band
    // limit 0x23) are counted from its traffic log. A restore of what the controller already
    // holds writes nothing; one changed band limit writes band limits only; --all writes every
    // section. diff says what a restore would change, and exits 7 when anything differs.
    void restoreWritesOnlyWhatDiffers_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("writes"); // the write codes seen, sorted
        QTest::addColumn<int>("unchanged");
        QTest::addColumn<QString>("differs"); // a line diff prints, or empty for none
        QTest::newRow("unchanged backup") << "" << false << "" << 20 << "";
        QTest::newRow("one band limit")
            << "limit" << false << "23" << 19
            << "radio 2 band limits, 40M: controller 7300 kHz; file 7150 kHz";
        QTest::newRow("one antenna name")
            << "name" << false << "4E" << 19
            << "radio 3 antenna names, antenna 5: controller Antenna 5; file Long Wire";
        QTest::newRow("unchanged, --all") << "" << true << "09,0E,21,23,4E" << 0 << "";
    }
    void restoreWritesOnlyWhatDiffers() {
        QFETCH(QString, change);
        QFETCH(bool, all);
        QFETCH(QString, writes);
        QFETCH(int, unchanged);
        QFETCH(QString, differs);
        QProcess tracedSim;
        const QString traffic = path("traffic.log");
        tracedSim.setStandardErrorFile(traffic);
        tracedSim.start(TQ6SIM_PATH, {"--exit-on-stdin-eof", "--verbose"});
        QVERIFY(tracedSim.waitForStarted());
        while (!tracedSim.canReadLine())
            QVERIFY(tracedSim.waitForReadyRead(10000));
        const QString port = QString::fromLocal8Bit(tracedSim.readLine()).trimmed();
        const auto stop = qScopeGuard([&tracedSim] {
            tracedSim.closeWriteChannel();
            if (!tracedSim.waitForFinished(10000))
                tracedSim.kill();
        });

        QCOMPARE(Tool({"backup", "--port", port, path("held.json")}).exitCode, 0);
        StationBackup file = *BackupFromJson(ReadAll(path("held.json"))).backup;
        if (change == "limit")
            file.radios[1].bandLimitsKHz[4] = 7150; // 40M
        else if (change == "name")
            file.radios[2].antennaNames[4] = FitAntennaName("Long Wire");
        QVERIFY(WriteAll(path("file.json"), BackupToJson(file)));

        const Result d = Tool({"diff", "--port", port, path("file.json")});
        QVERIFY2(d.exitCode == (differs.isEmpty() ? 0 : 7), qPrintable(d.out + d.err));
        if (differs.isEmpty())
            QVERIFY2(d.out.contains("The controller holds what"), qPrintable(d.out));
        else
            QVERIFY2(d.out.contains(differs + '\n') && d.out.contains("in 1 value of 1 section"),
                     qPrintable(d.out));

        const qint64 before = QFileInfo(traffic).size();
        QStringList args{"restore", "--port", port, path("file.json")};
        if (all)
            args.insert(1, "--all");
        const Result r = Tool(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(int(r.out.count("unchanged: ")), unchanged);
        QCOMPARE(int(r.out.count("written and confirmed: ")), 20 - unchanged);

        // The write frames the controller received during the restore, by code.
        QFile log(traffic);
        QVERIFY(log.open(QIODevice::ReadOnly));
        log.seek(before);
        QStringList seen;
        static const QRegularExpression write(R"(host-> \[R1[9A-C]T(21|4E|09|0E|23)H)");
        for (auto it = write.globalMatch(QString::fromLatin1(log.readAll())); it.hasNext();) {
            const QString code = it.next().captured(1);
            if (!seen.contains(code))
                seen << code;
        }
        seen.sort();
        QCOMPARE(seen.join(','), writes);

        // Afterwards the controller holds the file.
        const Result again = Tool({"diff", "--port", port, path("file.json")});
        QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    }

    // A port where nobody answers: the link gives up after its polls.
    void noAnswer() {
        int master = -1, slave = -1;
        char name[128];
        QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
        const Result r = Tool({"show", "--port", QString::fromLocal8Bit(name)});
        ::close(slave);
        ::close(master);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("no answer from the controller"), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "CliTest.moc"
