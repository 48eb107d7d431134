#pragma once

// The tool's window connected to the simulated controller (tq6-sim as a separate process on a
// pseudo-terminal), as an operator would have it on the bench.

#include "Dialogs.h"
#include "MainForm.h"
#include "SimulatorProcess.h"
#include "WindowTestUtil.h"

#include <QFile>
#include <memory>

struct SimulatedStation {
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<TfmMain> window;
    QString device;
    // What the window does where it would end the application (after a signal).
    std::function<void(int status)> quit;

    // Starts tq6-sim with `args` (its standard error into `simLog` when given), opens the
    // window with the simulator's port in its list, and clicks that port.
    bool start(const QStringList& args, Dialogs* dialogs, const QString& simLog = {}) {
        sim = std::make_unique<SimulatorProcess>();
        if (!simLog.isEmpty()) {
            QFile::remove(simLog);
            sim->setErrorFile(simLog);
        }
        QString error;
        device = sim->start(args, &error);
        if (device.isEmpty()) {
            qWarning() << error;
            return false;
        }
        return openWindow(dialogs);
    }
    // A window of its own on the running simulator (again, after the last one closed), with
    // the simulator's port clicked.
    bool openWindow(Dialogs* dialogs) {
        window.reset();
        TfmMain::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        o.extraPorts = {device};
        o.quit = quit;
        window = std::make_unique<TfmMain>(o);
        if (dialogs)
            window->setDialogs(dialogs);
        window->show();
        return ClickPort(*window, device);
    }
    bool connected(int timeoutMs = 20000) const {
        return QTest::qWaitFor([&] { return LedText(*window) == "Connected"; }, timeoutMs);
    }
    void stop() {
        window.reset();
        sim.reset();
    }
};
