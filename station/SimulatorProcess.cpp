/*
 * Runs the simulated controller as a child process and talks to it over its standard streams.
 * start() finds the program, launches it with the given arguments and reads the device path from
 * the first whole line it prints. pressProgramButton() sends it a command line on its standard
 * input. stop(), which the destructor also calls, closes that input so the child ends by itself,
 * and only then escalates to terminate and kill.
 */
#include "SimulatorProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Bounds the wait for the process to start, each wait for output while the device line is awaited,
// and the write of a button press.
constexpr int kStartTimeoutMs = 5000;
}

// Stopping here ensures no child outlives the object that started it.
SimulatorProcess::~SimulatorProcess() {
    stop();
}

// A copy beside the running program wins over one found on the PATH. The result is empty when
// neither exists, which start() reports as not found.
QString SimulatorProcess::locateExecutable() {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("tq6-sim");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable("tq6-sim");
}

QStringList SimulatorProcess::demoArguments() {
    QStringList args{"--pace"};
    // Keep the simulated controller's configuration and flash between runs, like a real one.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // When the data folder cannot be made, the simulator runs without --state and keeps nothing
    // between runs, rather than failing to start.
    if (!dataDir.isEmpty() && QDir().mkpath(dataDir))
        args << "--state" << QDir(dataDir).filePath("simulated-controller.state");
    return args;
}

QString SimulatorProcess::start(const QStringList& args, QString* error) {
    const QString program = locateExecutable();
    if (program.isEmpty()) {
        *error = "The simulator tq6-sim was not found beside tq6config or on the PATH.";
        return {};
    }
    // With no error file set, the child's standard error goes through to the tool's own; otherwise
    // it is written to that file.
    if (errorFile_.isEmpty())
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process_.setStandardErrorFile(errorFile_);
    // --exit-on-stdin-eof is always passed first; stop() relies on it, because closing the write
    // channel is what asks the child to end.
    process_.start(program, QStringList{"--exit-on-stdin-eof"} + args);
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        *error = "The simulator could not be started: " + process_.errorString();
        return {};
    }
    // canReadLine needs a newline, so output without one keeps the loop waiting. Each wait of up
    // to kStartTimeoutMs starts again whenever some output arrives.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(kStartTimeoutMs)) {
            *error = "The simulator did not name its port.";
            stop();
            return {};
        }
    }
    const QString device = QString::fromLocal8Bit(process_.readLine()).trimmed();
    // An empty first line counts as a failure: the child is stopped and the empty device path is
    // returned, with `error` filled.
    if (device.isEmpty()) {
        *error = "The simulator did not name its port.";
        stop();
    }
    return device;
}

void SimulatorProcess::pressProgramButton() {
    // Does nothing unless the child is running; the command is one text line ending in a newline.
    if (process_.state() == QProcess::Running) {
        process_.write("press\n");
        process_.waitForBytesWritten(kStartTimeoutMs);
    }
}

void SimulatorProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // A polite ending first, then terminate after 2 s, then kill after 2 s more. The last wait
    // collects the killed process, so the worst case is about 5 s.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(2000)) {
        process_.terminate();
        if (!process_.waitForFinished(2000))
            process_.kill();
        process_.waitForFinished(1000);
    }
}
