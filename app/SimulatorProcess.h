#pragma once

#include <QProcess>
#include <QString>

// The simulated controller as a child process: it opens a pseudo-terminal and names its device
// on the first line it prints. The child ends when the tool closes its standard input, which
// also happens when the tool dies.
class SimulatorProcess {
public:
    ~SimulatorProcess();

    // Starts the simulator and returns its device path; on failure returns an empty string and
    // fills `error`.
    QString start(QString* error);
    void stop();

    static QString locateExecutable();

private:
    QProcess process_;
};
