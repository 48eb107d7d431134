#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

CommandLine ParseCommandLine(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Configures the TQ-6 Halvorn station controller over a serial port and updates its "
        "firmware.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(
        "port",
        "Adds <path> to the port list (for example a pseudo-terminal or a symlinked adapter). "
        "May be given more than once; the first one is chosen at start.",
        "path");
    parser.addOption(port);
    const QCommandLineOption simulate(
        "simulate", "Starts the simulated controller (tq6-sim) and connects to it.");
    parser.addOption(simulate);
    parser.process(app);
    CommandLine cl;
    cl.ports = parser.values(port);
    cl.simulate = parser.isSet(simulate);
    return cl;
}
