// The floor for the tool's start-up: a bare Qt Widgets window that opens the serial port at
// the link's speed and writes the first status poll from a 50 ms timer's first tick, as the
// tool's link timer does, then stays. Usage: tq6_bench_baseline_window <device>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSerialPort>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tq6_bench_baseline_window <device>\n");
        return 2;
    }
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("baseline"), &window));
    window.show();

    QSerialPort port(args[1]);
    port.setBaudRate(QSerialPort::Baud57600);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(args[1]),
                     qPrintable(port.errorString()));
        return 1;
    }
    // Replies are taken and dropped, so that a peer that answers is not left blocked.
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&port] { port.readAll(); });

    QTimer timer;
    timer.setInterval(50);
    bool polled = false;
    QObject::connect(&timer, &QTimer::timeout, &port, [&] {
        if (!polled) {
            polled = true;
            port.write("[R19T03H]\r");
        }
    });
    timer.start();
    return app.exec();
}
