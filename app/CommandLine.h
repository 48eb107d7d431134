#pragma once

#include <QStringList>

class QCoreApplication;

struct CommandLine {
    QStringList ports; // --port, in the order given; the first is chosen at start
    bool simulate = false;
};

// Parses the command line; --help and --version print and exit as usual.
CommandLine ParseCommandLine(const QCoreApplication& app);
