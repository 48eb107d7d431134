// The window with network ports, as a remote operator uses it: File > Add Network Port...,
// a click on the entry, the real ser2net (started here on free loopback ports) in front of
// tq6-sim's pseudo-terminal, ser2net going away and coming back.
#include "FakeBootLoader.h"
#include "MainForm.h"
#include "PageTestDoubles.h"
#include "Ser2net.h"
#include "SimulatorProcess.h"
#include "WindowTestUtil.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tq6;

class NetWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<TfmMain> w;
    ScriptedDialogs dialogs;

    QString path(const QString& name) const { return dir->filePath(name); }
    QString simLog() const {
        QFile f(path("sim.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    bool startStation() {
        sim = std::make_unique<SimulatorProcess>();
        sim->setErrorFile(path("sim.log"));
        QString error;
        const QString device = sim->start({"--press-delay", "0", "--verbose"}, &error);
        if (device.isEmpty())
            return false;
        server = std::make_unique<Ser2net>(dir->path(), device);
        return server->start();
    }
    void makeWindow(bool scripted = true) {
        TfmMain::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        o.settingsPath = path("tq6config.ini");
        w = std::make_unique<TfmMain>(o);
        if (scripted)
            w->setDialogs(&dialogs);
        w->show();
    }
    QListWidget* list() const { return Find<QListWidget>(*w, "CommListBox"); }
    // File > Add Network Port..., answered with `address`.
    void addNetworkPort(const QString& address) {
        dialogs.networkAddresses = {address};
        Find<QAction>(*w, "actionAddNetworkPort")->trigger();
        QCOMPARE(dialogs.calls.back().operation, QString("AskNetworkAddress"));
    }
    // Clicks the entry until the controller answers: ser2net refuses a connection for a moment
    // after the one before closed.
    bool clickUntilConnected(const QString& address) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (!ClickPort(*w, address))
                return false;
            if (QTest::qWaitFor([&] { return LedText(*w) == "Connected"; }, 8000))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase() {
        if (Ser2net::executable().isEmpty())
            QFAIL("ser2net is not installed: install the Debian package ser2net");
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        dialogs = ScriptedDialogs();
    }
    void cleanup() {
        w.reset();
        server.reset(); // stopped whatever the outcome
        sim.reset();
        dir.reset();
    }

    void kinds_data() {
        QTest::addColumn<bool>("telnet");
        QTest::newRow("tcp raw") << false;
        QTest::newRow("rfc2217") << true;
    }

    // Added from the menu, remembered in the settings file, chosen by a click, lost when
    // ser2net stops, and back with one click on the entry that is still highlighted.
    void addedPortConnectsAndComesBack_data() { kinds_data(); }
    void addedPortConnectsAndComesBack() {
        QFETCH(bool, telnet);
        QVERIFY(startStation());
        makeWindow();
        const QString address = server->address(telnet);
        addNetworkPort(address);
        QCOMPARE(list()->item(list()->count() - 1)->text(), address);
        QVERIFY(!list()->item(list()->count() - 1)->toolTip().isEmpty());
        QFile ini(path("tq6config.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray settings = ini.readAll();
        QVERIFY2(settings.contains("[Network]") && settings.contains("Port-1=" + address.toUtf8()),
                 settings.constData());

        QVERIFY2(clickUntilConnected(address), qPrintable(LogLines(*w).join('\n')));
        QVERIFY(LogLines(*w).contains("Connected to " + address));

        server->stop();
        QTRY_COMPARE_WITH_TIMEOUT(LedText(*w), QString("Disconected"), 10000);
        const QString lost = LogLines(*w).filter("Lost the port " + address).value(0);
        QVERIFY2(!lost.isEmpty(), qPrintable(LogLines(*w).join('\n')));
        QVERIFY2(lost.endsWith("Choose it again once ser2net answers there again."),
                 qPrintable(lost));

        QVERIFY(server->start());
        QCOMPARE(list()->currentItem()->text(), address); // still highlighted
        QVERIFY2(clickUntilConnected(address), qPrintable(LogLines(*w).join('\n')));

        // Remembered: a new window lists it after the enumerated ports.
        w.reset();
        makeWindow();
        QCOMPARE(list()->item(list()->count() - 1)->text(), address);
    }

    // Nobody listens at the address: the click returns at once, and within a few seconds the
    // log and the indicator's tool tip name the address and the reason.
    void refusedAddressIsNamed() {
        makeWindow();
        const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(Ser2net::freePort());
        addNetworkPort(address);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ClickPort(*w, address));
        QVERIFY2(clock.elapsed() < 1000, "the click waited for the connection");
        const QString expected = "Cannot connect to " + address + ": Connection refused";
        QTRY_VERIFY_WITH_TIMEOUT(!LogLines(*w).filter(expected).isEmpty(), 5000);
        QVERIFY(Find<QLabel>(*w, "ledComm")->toolTip().startsWith(expected));
        QCOMPARE(LedText(*w), QString("Disconected"));
    }

    // A firmware update over raw TCP is refused with the reason; nothing reaches the
    // controller's boot loader and the line keeps its speed.
    void updateOverRawTcpRefused() {
        QVERIFY(startStation());
        makeWindow();
        addNetworkPort(server->raw());
        QVERIFY(clickUntilConnected(server->raw()));
        const QString hex = path("fw.hex");
        QFile f(hex);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(tq6::testing::HexText(tq6::testing::Pattern(0x100))));
        f.close();
        dialogs.firmwareFiles = {hex};
        QTest::mouseClick(Find<QPushButton>(*w, "btnLoadFile"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(*w, "btnStart"), Qt::LeftButton);
        const auto& call = dialogs.calls.back();
        QCOMPARE(call.operation, QString("ShowUploadError"));
        QVERIFY2(call.text.contains("cannot change the line speed") &&
                     call.text.contains("rfc2217://"),
                 qPrintable(call.text));
        QVERIFY(!simLog().contains("line speed"));
        QVERIFY(!simLog().contains("Program button"));
        QCOMPARE(LedText(*w), QString("Connected"));
        QVERIFY(Find<QWidget>(*w, "gbComm")->isEnabled());
    }

    // The dialog itself: its syntax shown, Add only for a well-formed address, from the
    // keyboard.
    void dialogValidatesTheAddress() {
        makeWindow(false);
        bool checked = false;
        QTimer::singleShot(0, w.get(), [&] {
            auto* dialog = Find<QDialog>(*w, "NetworkPortDialog");
            auto* edit = Find<QLineEdit>(*dialog, "edNetworkAddress");
            auto* add = Find<QPushButton>(*dialog, "btnNetworkAddressOk");
            QVERIFY(Find<QLabel>(*dialog, "lblNetworkSyntax")
                        ->text()
                        .contains("tcp://HOST:PORT or rfc2217://HOST:PORT"));
            QVERIFY(!edit->accessibleName().isEmpty());
            QVERIFY(!add->isEnabled());
            QTest::keyClicks(edit, "rfc2217://hilltop");
            QVERIFY(!add->isEnabled());
            QVERIFY(Find<QLabel>(*dialog, "lblNetworkAddressProblem")
                        ->text()
                        .contains("no port number"));
            QTest::keyClicks(edit, ":3001");
            QVERIFY(add->isEnabled());
            QVERIFY(Find<QLabel>(*dialog, "lblNetworkAddressProblem")->text().isEmpty());
            checked = true;
            QTest::keyClick(edit, Qt::Key_Return);
        });
        Find<QAction>(*w, "actionAddNetworkPort")->trigger();
        QVERIFY(checked);
        QCOMPARE(list()->item(list()->count() - 1)->text(), QString("rfc2217://hilltop:3001"));
    }
};

QTEST_MAIN(NetWindowTest)
#include "NetWindowTest.moc"
