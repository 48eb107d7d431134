#pragma once

#include <QProcess>
#include <QString>

// The simulated controller as a child process: it opens a pseudo-terminal and names its device
// on the first line it prints. The child ends when the tool closes its standard input, which
// also happens when the tool dies.
class SimulatorProcess {
public:
    ~SimulatorProcess();

    // Starts the simulator with `args` and returns its device path; on failure returns an
    // empty string and fills `error`.
    QString start(const QStringList& args, QString* error);
    // What the tool's --simulate runs: wire-speed pacing and a state kept between runs.
    static QStringList demoArguments();
    void stop();
    // The Program button on the simulated controller, pressed now.
    void pressProgramButton();
    qint64 processId() const { return process_.processId(); }
    // Where the simulator's standard error goes; the tool's own standard error by default.
    void setErrorFile(const QString& path) { errorFile_ = path; }

    static QString locateExecutable();

private:
    QProcess process_;
    QString errorFile_;
};
