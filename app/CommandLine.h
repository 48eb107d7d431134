#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action {
        Run,     // start the window
        Help,    // print `text` to standard output, exit 0
        Version, // likewise
        Error,   // print `text` to standard error, exit with kUsageExit
    };
    Action action = Action::Run;
    QString text;

    QStringList ports; // --port, in the order given; the first is chosen at start
    bool simulate = false;
    QString logFile;  // --log-file: empty for none, "-" for standard error
    QString settings; // --settings: the settings file instead of the user's
};

// Exit status for a command line that cannot be used.
constexpr int kUsageExit = 2;

// Reads the program's arguments (the first is the program itself). Needs no window system,
// only the application's name and version; the options Qt's GUI takes for itself (-platform,
// -style, ...) are let through for the application object to consume.
CommandLine ParseCommandLine(const QStringList& arguments);
