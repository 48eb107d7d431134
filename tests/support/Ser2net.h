#pragma once

// The real ser2net (Debian's package) as a child process of a test: its own configuration in
// the test's folder, its own free loopback ports, bridging to one device (tq6-sim's
// pseudo-terminal). It stops when the object goes, whatever the test's outcome.

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

class Ser2net {
public:
    static QString executable() {
        for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
            if (QFileInfo(path).isExecutable())
                return path;
        return {};
    }

    // A loopback port nobody listens on now.
    static quint16 freePort() {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

    Ser2net(const QString& folder, const QString& device)
        : config_(folder + "/ser2net.yaml"), log_(folder + "/ser2net.log"), device_(device),
          rawPort_(freePort()), telnetPort_(freePort()) {}
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    QString raw() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort_); }
    QString rfc2217() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnetPort_); }
    QString address(bool telnet) const { return telnet ? rfc2217() : raw(); }

    // Writes the configuration and starts ser2net in the foreground; true once both ports
    // accept connections.
    bool start() {
        QFile f(config_);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The device's settings as the tool expects them; ser2net puts them back after each
        // connection.
        const QByteArray dev = "serialdev," + device_.toLocal8Bit() + ",57600n81,local";
        f.write("%YAML 1.1\n---\n");
        f.write("connection: &tq6raw\n    accepter: tcp,127.0.0.1," + QByteArray::number(rawPort_) +
                "\n    connector: " + dev + "\n");
        f.write("connection: &tq6telnet\n    accepter: telnet(rfc2217),tcp,127.0.0.1," +
                QByteArray::number(telnetPort_) + "\n    connector: " + dev + "\n");
        f.close();
        process_.setStandardOutputFile(log_, QIODevice::Append);
        process_.setStandardErrorFile(log_, QIODevice::Append);
        process_.start(executable(), {"-d", "-u", "-c", config_});
        if (!process_.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return listening(rawPort_) && listening(telnetPort_); },
                               10000);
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
    // Whether a socket listens on 127.0.0.1:`port`, from the kernel's table: connecting to see
    // would make ser2net open the device, and refuse the next client for a moment.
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
            if (f.size() > 3 && f[1] == local && f[3] == "0A")
                return true;
        }
        return false;
    }

    QString config_, log_, device_;
    quint16 rawPort_, telnetPort_;
    QProcess process_;
};
