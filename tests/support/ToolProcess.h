#pragma once
// tq6config run as a script runs it: a process of its own, without a display. The test target
// defines TQ6CONFIG_PATH.
#include <QProcess>
#include <QString>
#include <QStringList>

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

} // namespace tq6::testing
