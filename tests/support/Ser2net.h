#pragma once

// The real ser2net (Debian's package) as a child process of a test: its own configuration in
// the test's folder, its own free loopback ports, bridging to one device (tq6-sim's
// pseudo-terminal). It stops when the object goes, whatever the test's outcome.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <random>
#include <unistd.h>

class Ser2net {
public:
    static QString executable() {
        for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
            if (QFileInfo(path).isExecutable())
                return path;
        return {};
    }

    // A loopback port nobody listens on now, below the kernel's range for outgoing
    // connections (32768 and up here): a client's own port never takes it, and the tests that
    // run beside this one pick at random, so two of them seldom meet. start() catches it when
    // they do.
    static quint16 freePort(quint16 other = 0) {
        static std::mt19937 random{std::random_device{}()};
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto port = quint16(std::uniform_int_distribution<int>(20000, 32000)(random));
            QTcpServer probe;
            if (port != other && probe.listen(QHostAddress::LocalHost, port))
                return port;
        }
        return 0;
    }

    Ser2net(const QString& folder, const QString& device)
        : config_(folder + "/ser2net.yaml"), log_(folder + "/ser2net.log"), device_(device),
          rawPort_(freePort()), telnetPort_(freePort(rawPort_)) {}
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Lines for the connections' "options:" block (each "name: value"), written at the next
    // start().
    void setOptions(const QList<QByteArray>& options) { options_ = options; }
    // Options of the accepters' TCP layer ("nodelay"), written at the next start().
    void setTcpOptions(const QByteArray& options) { tcpOptions_ = options; }

    QString raw() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort_); }
    QString rfc2217() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnetPort_); }
    QString address(bool telnet) const { return telnet ? rfc2217() : raw(); }

    // Writes the configuration and starts ser2net in the foreground; true once both ports
    // accept connections. The first start moves to other ports when another test's server took
    // one meanwhile; a start again (after stop()) keeps its ports, which a client knows.
    bool start() {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const Outcome outcome = startOnce();
            if (outcome == Outcome::Listening) {
                started_ = true;
                return true;
            }
            stop();
            if (outcome == Outcome::Failed)
                return false;
            if (!started_) {
                rawPort_ = freePort();
                telnetPort_ = freePort(rawPort_);
            }
        }
        return false;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QString log() const {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    enum class Outcome { Listening, PortTaken, Failed };
    Outcome startOnce() {
        QFile f(config_);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Outcome::Failed;
        // The device's settings as the tool expects them; ser2net puts them back after each
        // connection.
        const QByteArray dev = "serialdev," + device_.toLocal8Bit() + ",57600n81,local";
        f.write("%YAML 1.1\n---\n");
        QByteArray options;
        if (!options_.isEmpty())
            options = "    options:\n        " + options_.join("\n        ") + "\n";
        const QByteArray tcp = tcpOptions_.isEmpty() ? "tcp" : "tcp(" + tcpOptions_ + ')';
        f.write("connection: &tq6raw\n    accepter: " + tcp + ",127.0.0.1," +
                QByteArray::number(rawPort_) + "\n    connector: " + dev + "\n" + options);
        f.write("connection: &tq6telnet\n    accepter: telnet(rfc2217)," + tcp + ",127.0.0.1," +
                QByteArray::number(telnetPort_) + "\n    connector: " + dev + "\n" + options);
        f.close();
        const qsizetype logBefore = log().size();
        process_.setStandardOutputFile(log_, QIODevice::Append);
        process_.setStandardErrorFile(log_, QIODevice::Append);
        process_.start(executable(), {"-d", "-u", "-c", config_});
        if (!process_.waitForStarted())
            return Outcome::Failed;
        // Another test's server may hold one of the ports: ser2net says so, and the socket
        // that listens there is not its own.
        const auto portTaken = [&] {
            return log().mid(logBefore).contains("Address already in use");
        };
        const bool up = QTest::qWaitFor(
            [&] { return portTaken() || (listening(rawPort_) && listening(telnetPort_)); }, 10000);
        if (portTaken())
            return Outcome::PortTaken;
        return up ? Outcome::Listening : Outcome::Failed;
    }

    // Whether this ser2net's own socket listens on 127.0.0.1:`port`, from the kernel's tables:
    // connecting to see would make ser2net open the device, and refuse the next client for a
    // moment.
    bool listening(quint16 port) {
        if (process_.state() != QProcess::Running)
            return false;
        QFile table("/proc/net/tcp");
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local =
            "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 9 && f[1] == local && f[3] == "0A")
                return ownsSocket(f[9]);
        }
        return false;
    }
    // A socket's descriptor links read "socket:[inode]".
    bool ownsSocket(const QByteArray& inode) const {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process_.processId());
        const QByteArray want = "socket:[" + inode + "]";
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            char target[64] = {};
            const QByteArray path = QFile::encodeName(fds + '/' + fd);
            if (::readlink(path.constData(), target, sizeof target - 1) > 0 && want == target)
                return true;
        }
        return false;
    }

    QString config_, log_, device_;
    QList<QByteArray> options_;
    QByteArray tcpOptions_;
    quint16 rawPort_, telnetPort_;
    bool started_ = false;
    QProcess process_;
};
