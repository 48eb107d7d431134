#pragma once
// tq6config run as a script runs it: a process of its own, without a display. The test target
// defines TQ6CONFIG_PATH.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>
#include <functional>
#include <sys/types.h>

namespace tq6::testing {

struct ToolResult {
    int exitCode = -1; // -1: it crashed or did not finish
    QString out, err;
};

inline QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    return env;
}

// tq6config with `arguments`, to its end.
inline ToolResult Tool(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(WithoutDisplay());
    p.start(TQ6CONFIG_PATH, arguments);
    ToolResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = "(did not finish)";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// tq6config running while the test watches it: its output as it comes, a signal sent to it,
// and killed at the end of the test if it has not ended by then.
struct RunningTool {
    QProcess p;
    QString out, err;
    // Called after each piece of standard output joins `out`.
    std::function<void()> onOutput;
    // `standardOutput`, when given, takes the standard output instead of `out`.
    explicit RunningTool(const QStringList& arguments,
                         const QProcessEnvironment& env = WithoutDisplay(),
                         const QString& standardOutput = {}) {
        p.setProcessEnvironment(env);
        if (!standardOutput.isEmpty())
            p.setStandardOutputFile(standardOutput);
        QObject::connect(&p, &QProcess::readyReadStandardOutput, [this] {
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
            if (onOutput)
                onOutput();
        });
        QObject::connect(&p, &QProcess::readyReadStandardError,
                         [this] { err += QString::fromLocal8Bit(p.readAllStandardError()); });
        p.start(TQ6CONFIG_PATH, arguments);
    }
    ~RunningTool() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;
    bool finished() const { return p.state() == QProcess::NotRunning; }
    void signal(int number) { ::kill(static_cast<pid_t>(p.processId()), number); }
    int exitCode() const { return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1; }
};

} // namespace tq6::testing
