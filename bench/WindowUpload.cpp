#include "WindowUpload.h"

#include "DeviceLink.h"
#include "FakeBootLoader.h"
#include "MainForm.h"
#include "PageTestDoubles.h"
#include "Uploader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace tq6::bench {

namespace {
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

QString WriteHex(const QTemporaryDir& dir, std::size_t size) {
    const QString path = dir.filePath(QStringLiteral("TQ-6-bench.hex"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QByteArray::fromStdString(testing::HexText(testing::Pattern(size, 5))));
    return path;
}

qint64 WireBytes(std::uint32_t extent) {
    const qint64 pages = (extent + 255) / 256;
    const qint64 write = 4 + 128 * (3 + 3) + 4 + 2;    // A+ack, c/C+acks, A+ack, m+ack
    const qint64 read = 128 * (1 + 2);                 // R, two bytes
    return 2 + 2 + 2 + 4 + 1 + pages * (write + read); // P, e, L, read-back A, E
}

qint64 CommandCount(std::uint32_t extent) {
    const qint64 pages = (extent + 255) / 256;
    return 4 + pages * (2 + 256 + 1 + 128) + 1; // P, e, L, read-back A; per page; E
}

WindowUpload UploadThroughWindow(const QString& hexPath, const QString& device) {
    WindowUpload result;
    // The real window: its port, timer and receive handler carry the upload.
    TfmMain::Options options;
    options.enumeratePorts = [] { return QStringList(); };
    options.extraPorts = {device};
    TfmMain w(options);
    ScriptedDialogs dialogs;
    w.setDialogs(&dialogs);
    w.show();
    auto* link = w.findChild<DeviceLink*>("Link");
    if (!w.ChoosePort(device) || !(link->isOpen() || link->isPending())) {
        result.outcome = link->portProblem();
        return result;
    }
    result.opened = true;
    // Start as an operator would: once the controller answers at the link's own speed.
    QElapsedTimer linkClock;
    linkClock.start();
    // The serial port, for a local line; a network line has none.
    auto* serial = w.findChild<QSerialPort*>("Serial");
    while (link->state() != lsConnected && linkClock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TfrmUploader& frame = *w.findChild<TfrmUploader*>("frmUploader1");
    // Load, and the file from the open dialog.
    dialogs.firmwareFiles = {hexPath};
    frame.findChild<QPushButton*>("btnLoadFile")->click();

    QElapsedTimer clock;
    double cpuStart = 0;
    QObject::connect(&frame, &TfrmUploader::PhaseChanged, &frame, [&](const QString& c) {
        if (c == QLatin1String(texts::kWaitingCaption))
            std::printf("waiting for the boot loader's prompt (press Program)...\n");
        if (c == QLatin1String(texts::kWritingCaption)) {
            clock.start(); // the operator's part is over
            cpuStart = CpuSeconds();
        }
        if (c == QLatin1String(texts::kVerifyingCaption) && clock.isValid()) {
            result.dialogueSeconds = double(clock.nsecsElapsed()) / 1e9;
            result.dialogueCpu = CpuSeconds() - cpuStart;
        }
    });
    QObject::connect(&frame, &TfrmUploader::UploadEnded, &frame, [&] {
        if (clock.isValid())
            result.seconds = double(clock.nsecsElapsed()) / 1e9;
    });
    frame.btnStartClick();
    result.leftUnread = serial ? serial->bytesAvailable() : 0;
    result.outcome = frame.findChild<QLabel*>("lblMessage")->text();
    result.complete = result.outcome == QLatin1String(texts::kComplete);
    return result;
}

} // namespace tq6::bench
