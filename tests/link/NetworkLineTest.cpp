// The link over a network line, against a telnet server played by the test on loopback: what
// goes on the wire at connect, 0xFF both ways, and the wait for the server's confirmation of
// a speed change. No widgets.
#include "DeviceLink.h"
#include "Telnet.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace tq6;

namespace {
QByteArray Q(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}
} // namespace

class NetworkLineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTcpServer> server;
    QTcpSocket* peer = nullptr;
    QByteArray fromTool;
    bool confirmSpeed = true;
    std::unique_ptr<DeviceLink> link;
    QByteArray toUpload;
    int lostDuringUpload = 0;

    QString address(const char* scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server->serverPort());
    }

private slots:
    void init() {
        server = std::make_unique<QTcpServer>();
        QVERIFY(server->listen(QHostAddress::LocalHost, 0));
        fromTool.clear();
        peer = nullptr;
        confirmSpeed = true;
        connect(server.get(), &QTcpServer::newConnection, this, [this] {
            peer = server->nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [this] {
                const QByteArray in = peer->readAll();
                fromTool += in;
                // Confirms SET-BAUDRATE as ser2net does: the same value, code + 100.
                const qsizetype at = in.indexOf(QByteArray("\xFF\xFA\x2C\x01", 4));
                if (confirmSpeed && at >= 0 && in.size() >= at + 8) {
                    QByteArray reply = in.mid(at, 8);
                    reply[3] = char(101);
                    peer->write(reply + QByteArray("\xFF\xF0", 2));
                }
            });
        });
        link = std::make_unique<DeviceLink>(DeviceLink::Options{[] { return QStringList(); }, {}});
        toUpload.clear();
        lostDuringUpload = 0;
        link->setTakeover({[] {}, [] { return true; },
                           [this](const QByteArray& b) { toUpload += b; },
                           [this] { ++lostDuringUpload; }});
    }
    void cleanup() {
        link.reset();
        server.reset();
    }

    // rfc2217://: BINARY and COM-PORT-OPTION asked for and 57600 8N1 set at connect; every
    // 0xFF doubled on the way out and undoubled on the way in; ECHO refused.
    void telnetOnTheWire() {
        QVERIFY(link->open(address("rfc2217")));
        QVERIFY(!link->isOpen()); // connecting in the background
        QTRY_VERIFY(link->isOpen());
        QVERIFY(link->canChangeSpeed());
        QTRY_VERIFY(fromTool.startsWith(Q(telnet::Rfc2217Client().start(57600))));
        fromTool.clear();
        QCOMPARE(link->sendRaw(QByteArray("\x01\xFF\xFF\x02", 4)), SendResult::Written);
        QTRY_COMPARE(fromTool, QByteArray("\x01\xFF\xFF\xFF\xFF\x02", 6));
        peer->write(QByteArray("a\xFF\xFF"
                               "b\xFF\xFB\x01"
                               "c",
                               8));
        QTRY_COMPARE(toUpload, QByteArray("a\xFF"
                                          "bc",
                                          4));
        QTRY_VERIFY(fromTool.contains(QByteArray("\xFF\xFE\x01", 3)));
    }

    // tcp://: the bytes as they are, and no speed change possible.
    void rawOnTheWire() {
        QVERIFY(link->open(address("tcp")));
        QTRY_VERIFY(link->isOpen());
        QVERIFY(!link->canChangeSpeed());
        QCOMPARE(link->sendRaw(QByteArray("\x01\xFF\x02", 3)), SendResult::Written);
        QTRY_COMPARE(fromTool, QByteArray("\x01\xFF\x02", 3));
        peer->write(QByteArray("\xFF\xFF", 2));
        QTRY_COMPARE(toUpload, QByteArray("\xFF\xFF", 2));
    }

    // A speed change goes after the bytes handed over before it, and returns once the server
    // confirmed it; without a confirmation the line counts as lost, with the reason.
    void speedChangeWaitsForConfirmation_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("never confirmed") << false;
    }
    void speedChangeWaitsForConfirmation() {
        QFETCH(bool, confirm);
        confirmSpeed = confirm;
        QVERIFY(link->open(address("rfc2217")));
        QTRY_VERIFY(link->isOpen());
        QTRY_VERIFY(fromTool.contains(Q(telnet::SetBaudRate(57600))));
        fromTool.clear();
        link->sendRaw("X");
        link->setUploadSpeed(true);
        QCOMPARE(fromTool.left(1), QByteArray("X"));
        QVERIFY(fromTool.contains(Q(telnet::SetBaudRate(19200))));
        QCOMPARE(link->isOpen(), confirm);
        QCOMPARE(lostDuringUpload, confirm ? 0 : 1);
        if (!confirm)
            QVERIFY2(link->portProblem().contains("did not confirm the change to 19200 baud"),
                     qPrintable(link->portProblem()));
    }

    // Nobody listens: named with the reason, and the link is down.
    void refusedAddress() {
        const QString closed = address("rfc2217");
        server.reset();
        QVERIFY(link->open(closed));
        QTRY_VERIFY(!link->isPending());
        QVERIFY(!link->isOpen());
        QCOMPARE(link->state(), lsDisconnected);
        QVERIFY2(
            link->portProblem().startsWith("Cannot connect to " + closed + ": Connection refused"),
            qPrintable(link->portProblem()));
    }
};

QTEST_GUILESS_MAIN(NetworkLineTest)
#include "NetworkLineTest.moc"
