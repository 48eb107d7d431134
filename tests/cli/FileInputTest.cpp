// Files the tool is given that are not what they should be, through the command line as a
// script runs it: a FIFO, a folder, a file larger than its kind may be, a link another user
// planted, a port's lock file left by a killed program. Each ends at once with a message and the
// documented exit status; none may hang, so every run is bounded and a hang fails the test.
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tq6::testing::WriteAll;

namespace {

constexpr uid_t kNobody = 65534;

struct Result {
    int exitCode = -1;
    QString out, err;
    bool finished = false;
};

// tq6config (or `program`) with `arguments`, given at most 30 s: a run that waits on a FIFO
// is killed and reported as not finished.
Result Run(const QStringList& arguments, const QProcessEnvironment& env,
           const QString& program = TQ6CONFIG_PATH) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Result r;
    r.finished = p.waitForFinished(30000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QProcessEnvironment Environment(const QString& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", configHome);
    return env;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A process id that no process has: one that ran and was reaped.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

class FileInputTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray validBackup;

    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        const Result r =
            Run({"backup", "--simulate", path("valid.json")}, Environment(path("config")));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        validBackup = ReadAll(path("valid.json"));
        QVERIFY(validBackup.startsWith('{'));
    }

    // Every file the tool reads, as each way in gives it: a FIFO (opening it would wait for a
    // writer), a folder, and one over its limit (a valid backup followed by 4 MiB of blanks
    // and garbage must not pass as the valid backup it starts with).
    void refusedInputs_data() {
        QTest::addColumn<QString>("input"); // restore, settings, defaultSettings, logFile, hex
        QTest::addColumn<QString>("kind");  // fifo, folder, large
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("phrase");
        const struct {
            const char* input;
            int exitCode;
        } inputs[] = {
            {"restore", 4}, {"settings", 4}, {"defaultSettings", 4}, {"logFile", 1}, {"hex", 4}};
        for (const auto& in : inputs) {
            QTest::addRow("%s fifo", in.input)
                << in.input << "fifo" << in.exitCode << "not a regular file";
            QTest::addRow("%s folder", in.input)
                << in.input << "folder" << in.exitCode
                << (QString(in.input) == "hex" ? "Is a directory" : "is a folder");
            // The log is only ever added to: no size of it is too large.
            if (QString(in.input) != "logFile")
                QTest::addRow("%s too large", in.input)
                    << in.input << "large" << in.exitCode << "too large";
        }
    }
    void refusedInputs() {
        QFETCH(QString, input);
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, phrase);
        QTemporaryDir here;
        QVERIFY(here.isValid());
        const QString config = here.filePath("config");
        QString file = here.filePath(input == "hex" ? "firmware.hex" : "input.file");
        if (input == "defaultSettings") {
            QVERIFY(QDir().mkpath(config + "/tq6config"));
            file = config + "/tq6config/tq6config.ini";
        }
        const QByteArray name = QFile::encodeName(file);
        if (kind == "fifo") {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else {
            QByteArray data;
            if (input == "restore")
                data = validBackup + QByteArray(4 << 20, ' ') + "garbage";
            else if (input == "hex")
                data = QByteArray(":00000001FF\n") + QByteArray(4 << 20, '\n');
            else
                data = "[Radio-1]\nRelay-1=Beam\n" + QByteArray(1 << 20, ';');
            QVERIFY(WriteAll(file, data));
        }
        // A port that is never reached: a refused file ends the run before the line is opened.
        const QString port = "/dev/tq6-never-opened";
        QStringList args;
        if (input == "restore")
            args = {"restore", "--port", port, file};
        else if (input == "settings")
            args = {"show", "--port", port, "--settings", file};
        else if (input == "defaultSettings")
            args = {"show", "--port", port};
        else if (input == "logFile")
            args = {"--log-file", file};
        else
            args = {"flash", "--port", port, file};
        const Result r = Run(args, Environment(config));
        QVERIFY2(r.finished, "the tool waited on the file");
        QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + ": " + r.err));
        QVERIFY2(r.err.contains(file), qPrintable(r.err));
        QVERIFY2(r.err.contains(phrase), qPrintable(r.err));
        QVERIFY2(!r.err.contains(port), qPrintable(r.err));
    }

    // The window started as a person starts it, with --settings naming something it cannot
    // read: it must not wait on it. It shows, says in its log that the settings file was not
    // read and why, and links up with its controller.
    void windowOnUnusableSettings_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("fifo") << "fifo"
                              << "is a named pipe (FIFO), not a regular file";
        QTest::newRow("link to a fifo") << "linkToFifo"
                                        << "is a named pipe (FIFO), not a regular file";
        QTest::newRow("folder") << "folder"
                                << "is a folder";
    }
    void windowOnUnusableSettings() {
        QFETCH(QString, kind);
        QFETCH(QString, phrase);
        const QString where = path("window-" + kind);
        QVERIFY(QDir().mkpath(where));
        const QString settings = where + "/settings.ini";
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(settings));
        } else {
            const QString fifo = kind == "fifo" ? settings : where + "/pipe";
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            if (fifo != settings)
                QVERIFY(QFile::link(fifo, settings));
        }
        const QString log = where + "/tool.log";
        QProcess window;
        window.setProcessEnvironment(Environment(where + "/config"));
        window.start(TQ6CONFIG_PATH, {"--simulate", "--settings", settings, "--log-file", log});
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(log).contains("Connected to "), 60000);
        const QString text = QString::fromUtf8(ReadAll(log));
        QVERIFY2(text.contains("The settings file was not read: \"" + settings + "\" " + phrase),
                 qPrintable(text));
        QCOMPARE(window.state(), QProcess::Running);
        window.terminate();
        QVERIFY(window.waitForFinished(30000));
    }

    // Run by root, `backup` to a link that another user planted in a shared sticky folder
    // (/tmp) must not replace the file it points to; root's own link there is followed.
    void linkPlantedInSharedFolder() {
        if (::geteuid() != 0)
            QSKIP("only root can give a link to another user");
        const QString shared = path("shared");
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        QVERIFY(QDir().mkdir(path("private")));
        const QString target = path("private/root-only.conf");
        QVERIFY(WriteAll(target, "secret=1\n"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);

        const QString planted = shared + "/backup.json";
        QVERIFY(QFile::link(target, planted));
        QVERIFY(::lchown(QFile::encodeName(planted).constData(), kNobody, kNobody) == 0);
        Result r = Run({"backup", "--simulate", planted}, Environment(path("config")));
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.err));
        QVERIFY2(r.err.contains("is a link that another user placed in the shared folder"),
                 qPrintable(r.err));
        QCOMPARE(ReadAll(target), QByteArray("secret=1\n"));
        QCOMPARE(QFile::symLinkTarget(planted), target);

        const QString own = shared + "/own.json";
        QVERIFY(QFile::link(target, own));
        r = Run({"backup", "--simulate", own}, Environment(path("config")));
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
        QVERIFY(ReadAll(target).startsWith('{'));
        QCOMPARE(QFile::symLinkTarget(own), target);
    }

    // A root instance killed while it held the port leaves its lock file in /run/lock, which
    // another user may not remove. That user is told so, with the file and the command that
    // removes it, rather than that another program is using the port.
    void staleLockIsExplained() {
        if (::geteuid() != 0)
            QSKIP("needs root to leave a lock that another user cannot remove");
        if (QProcess::execute("runuser", {"-u", "nobody", "--", "test", "-x", TQ6CONFIG_PATH}) != 0)
            QSKIP("nobody cannot run the tool here");
        const QString lockFolder = "/run/lock";
        struct stat folder {};
        if (::stat(QFile::encodeName(lockFolder).constData(), &folder) != 0 ||
            !(folder.st_mode & S_ISVTX))
            QSKIP("no shared sticky lock folder here");
        int master = -1, slave = -1;
        char name[256] = {};
        QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
        const QString device = QString::fromLocal8Bit(name);
        QVERIFY(::chown(name, kNobody, kNobody) == 0);
        QVERIFY(device.startsWith("/dev/"));
        const QString lock = lockFolder + "/LCK.." + device.mid(5).replace('/', '_');
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        QVERIFY(WriteAll(lock, QByteArray::number(DeadProcess()) + "\ntq6config\n" + host + "\n"));

        QProcessEnvironment env = Environment(path("config"));
        env.insert("HOME", "/nonexistent");
        env.remove("XDG_CONFIG_HOME");
        const Result r =
            Run({"-u", "nobody", "--", TQ6CONFIG_PATH, "show", "--port", device}, env, "runuser");
        QFile::remove(lock);
        ::close(slave);
        ::close(master);
        QVERIFY2(r.finished && r.exitCode == 3, qPrintable(r.err));
        QVERIFY2(r.err.contains("its lock file " + lock), qPrintable(r.err));
        QVERIFY2(r.err.contains("Remove it with: sudo rm " + lock), qPrintable(r.err));
        QVERIFY2(!r.err.contains("Another program is using it"), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(FileInputTest)
#include "FileInputTest.moc"
