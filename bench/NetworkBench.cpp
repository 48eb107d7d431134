// A firmware upload through ser2net (rfc2217://) against the same upload on the local
// pseudo-terminal, in one run and alternating, through the real main window: once through a
// ser2net with its default options, once through one configured as the README's example. Then
// through the latter again with a delay added to every byte each way (a relay in this process,
// on its own thread), to show how the time grows with the round trip: every boot-loader
// command waits for its answer.
//
// netem on loopback in a private network namespace would do the same in the kernel; where the
// kernel has no netem (or no namespaces for this user) the relay stands in for it.

#include "QuietOffscreen.h"
#include "Ser2net.h"
#include "SimulatorProcess.h"
#include "WindowUpload.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace tq6::bench;

namespace {

// What the README's example configuration sets. By default ser2net waits for more serial
// characters before it sends what it has (two characters' time, at least 1 ms), and every
// answer of the boot loader is one or two bytes with nothing after them: without that wait it
// sends each byte as it comes. Nagle's algorithm on its socket would then hold the second byte
// of a two-byte answer until the first is acknowledged, a round trip later: nodelay.
const QList<QByteArray> kReadmeOptions{"chardelay: false"};
const QByteArray kReadmeTcpOptions = "nodelay";

// Forwards each connection to `target`, every chunk `delayMs` later, in order, both ways.
class DelayRelay : public QObject {
public:
    DelayRelay(quint16 target, int delayMs) : target_(target), delayMs_(delayMs) {}
    quint16 listen() {
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = server_->nextPendingConnection()) {
                auto* out = new QTcpSocket(this);
                in->setParent(this);
                for (QTcpSocket* s : {in, out})
                    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                pipe(in, out);
                pipe(out, in);
                out->connectToHost(QHostAddress::LocalHost, target_);
            }
        });
        return server_->serverPort();
    }

private:
    void pipe(QTcpSocket* from, QTcpSocket* to) {
        connect(from, &QTcpSocket::readyRead, this, [this, from, to] {
            const QByteArray bytes = from->readAll();
            QTimer::singleShot(delayMs_, Qt::PreciseTimer, to, [to, bytes] {
                to->write(bytes);
                to->flush();
            });
        });
        connect(from, &QTcpSocket::disconnected, this, [this, to] {
            QTimer::singleShot(delayMs_, to, [to] { to->disconnectFromHost(); });
        });
    }
    QTcpServer* server_ = nullptr;
    quint16 target_;
    int delayMs_;
};

struct Relay {
    Relay(quint16 target, int delayMs) : relay(new DelayRelay(target, delayMs)) {
        relay->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            relay, [this] { port = relay->listen(); }, Qt::BlockingQueuedConnection);
    }
    ~Relay() {
        QMetaObject::invokeMethod(
            relay, [this] { delete relay; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QThread thread;
    DelayRelay* relay;
    quint16 port = 0;
};

// One upload; ser2net refuses a connection for a moment after the one before closed, so a
// run that never got the line is run again.
WindowUpload Upload(const QString& hex, const QString& port) {
    WindowUpload r;
    for (int attempt = 0; attempt < 20; ++attempt) {
        r = UploadThroughWindow(hex, port);
        if (r.complete || r.seconds > 0)
            break;
    }
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Firmware upload through ser2net against the local pseudo-terminal"));
    cli.addHelpOption();
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("Tiny sizes: checks that it runs."));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Rounds; medians shown."),
                                  QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption kib(QStringLiteral("kib"), QStringLiteral("Image size in KiB."),
                                 QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption delays(
        QStringLiteral("delays"),
        QStringLiteral("Delays added each way, in ms, comma-separated (0 for none)."),
        QStringLiteral("ms"), QStringLiteral("1,5,20"));
    const QCommandLineOption unpaced(
        QStringLiteral("unpaced"),
        QStringLiteral("The simulator answers at once instead of at wire speed."));
    cli.addOptions({smoke, runs, kib, delays, unpaced});
    cli.process(app);

    if (Ser2net::executable().isEmpty()) {
        std::printf("ser2net is not installed; nothing to measure\n");
        return 0;
    }
    const bool tiny = cli.isSet(smoke);
    QTemporaryDir dir;
    SimulatorProcess sim;
    QString error;
    QStringList simArgs{"--press-delay", "200"};
    if (!cli.isSet(unpaced))
        simArgs << "--pace";
    const QString device = sim.start(simArgs, &error);
    if (device.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Ser2net server(dir.path(), device);
    // The same device behind a second ser2net with the README's options: ser2net opens the
    // device only for a client, and the uploads take turns.
    QTemporaryDir tunedDir;
    Ser2net tuned(tunedDir.path(), device);
    tuned.setOptions(kReadmeOptions);
    tuned.setTcpOptions(kReadmeTcpOptions);
    for (Ser2net* s : {&server, &tuned}) {
        if (!s->start()) {
            std::fprintf(stderr, "ser2net did not start:\n%s\n", qPrintable(s->log()));
            return 1;
        }
    }
    const std::size_t size = tiny ? 512 : std::size_t(cli.value(kib).toUInt()) * 1024;
    const QString hex = WriteHex(dir, size);

    std::vector<int> added{0};
    for (const QString& d : (tiny ? QStringLiteral("5") : cli.value(delays)).split(','))
        if (const int ms = d.toInt(); ms > 0)
            added.push_back(ms);
    const quint16 telnetPort = quint16(tuned.rfc2217().section(':', -1).toUInt());
    std::vector<std::unique_ptr<Relay>> relays;
    for (const int ms : added)
        relays.push_back(ms ? std::make_unique<Relay>(telnetPort, ms) : nullptr);

    std::vector<double> local, defaults;
    std::map<int, std::vector<double>> net;
    const int rounds = tiny ? 1 : std::max(1, cli.value(runs).toInt());
    for (int round = 0; round < rounds; ++round) {
        const WindowUpload l = Upload(hex, device);
        if (!l.complete) {
            std::fprintf(stderr, "local upload failed: %s\n", qPrintable(l.outcome));
            return 1;
        }
        local.push_back(l.seconds);
        for (std::size_t i = 0; i < added.size(); ++i) {
            const QString port = added[i]
                                     ? QStringLiteral("rfc2217://127.0.0.1:%1").arg(relays[i]->port)
                                     : tuned.rfc2217();
            const WindowUpload n = Upload(hex, port);
            if (!n.complete) {
                std::fprintf(stderr, "upload over %s failed: %s\n%s\n", qPrintable(port),
                             qPrintable(n.outcome), qPrintable(tuned.log()));
                return 1;
            }
            net[added[i]].push_back(n.seconds);
        }
        const WindowUpload d = Upload(hex, server.rfc2217());
        if (!d.complete) {
            std::fprintf(stderr, "upload over %s failed: %s\n%s\n", qPrintable(server.rfc2217()),
                         qPrintable(d.outcome), qPrintable(server.log()));
            return 1;
        }
        defaults.push_back(d.seconds);
    }

    const double base = Median(local);
    std::printf("\n%zu bytes, %lld commands, %s, median of %d (from the first command to the "
                "end of the verification):\n",
                size, static_cast<long long>(CommandCount(std::uint32_t(size))),
                cli.isSet(unpaced) ? "simulator unpaced" : "simulator at wire speed (19200 baud)",
                rounds);
    std::printf("  local pseudo-terminal                 %7.2f s\n", base);
    const auto row = [&](const QString& what, double t) {
        std::printf("  %-37s %7.2f s  ratio %.2f  (%+.2f ms a command)\n", qPrintable(what), t,
                    base > 0 ? t / base : 0,
                    (t - base) * 1000.0 / double(CommandCount(std::uint32_t(size))));
    };
    row(QStringLiteral("ser2net rfc2217, default options"), Median(defaults));
    for (const int ms : added)
        row(ms ? QStringLiteral("README's options, +%1 ms each way").arg(ms)
               : QStringLiteral("ser2net rfc2217, README's options"),
            Median(net[ms]));
    return 0;
}
