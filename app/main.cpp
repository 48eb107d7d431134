#include "CommandLine.h"
#include "MainForm.h"
#include "ModalDialogs.h"
#include "SimulatorProcess.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("tq6config");
    QApplication::setApplicationVersion(TQ6_VERSION);
    // One look on every desktop, so the window's colours show as designed.
    QApplication::setStyle(QStyleFactory::create("Fusion"));

    CommandLine cl = ParseCommandLine(app);

    SimulatorProcess simulator;
    if (cl.simulate) {
        QString error;
        const QString device = simulator.start(SimulatorProcess::demoArguments(), &error);
        if (device.isEmpty()) {
            QMessageBox::critical(nullptr, "tq6config", error);
            return 1;
        }
        cl.ports.prepend(device);
    }

    TfmMain::Options options;
    options.extraPorts = cl.ports;
    TfmMain fmMain(options);
    // The dialogs come after the main window, which they sit over, and go before it.
    ModalDialogs dialogs(&fmMain);
    fmMain.setDialogs(&dialogs);
    fmMain.show();
    if (!cl.ports.isEmpty())
        fmMain.ChoosePort(cl.ports.first());
    return app.exec();
}
