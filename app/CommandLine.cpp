/*
 * Turns the window application's arguments into a CommandLine value: help or version text, an
 * error text, or the ports, simulator, log file and settings to run with. Qt's own GUI options are
 * first removed by WithoutQtOptions so the parser does not refuse them. The checks run in a fixed
 * order: parse errors, help, version, stray positional words, then the syntax of each network
 * --port.
 */
#include "CommandLine.h"

#include "Cli.h"
#include "NetworkAddress.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Options the GUI application object reads for itself, with whether each takes a value.
struct QtOption {
    const char* name;
    // A value-taking option consumes the next argument, unless it was written as name=value.
    bool hasValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true},
    {"qwindowicon", true},     {"style", true},
    {"stylesheet", true},      {"display", true},
    {"geometry", true},        {"session", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

// The arguments without the GUI's own options, which the parser would refuse as unknown.
QStringList WithoutQtOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        bool skipped = false;
        // Index 0 is the program and is always kept, as is "--" itself. Both -name and --name
        // match, and anything after '=' is ignored when comparing. So "-platform offscreen" drops
        // two arguments, "--style=Fusion" one, and "-reverse" one.
        if (i > 0 && arg.startsWith('-') && arg != "--") {
            const QString name = arg.mid(arg.startsWith("--") ? 2 : 1).section('=', 0, 0);
            for (const QtOption& o : kQtOptions) {
                if (name != QLatin1String(o.name))
                    continue;
                skipped = true;
                if (o.hasValue && !arg.contains('='))
                    ++i; // its value
                break;
            }
        }
        if (!skipped)
            kept << arg;
    }
    return kept;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Configures the TQ-6 Halvorn station controller over a serial port and updates its "
        "firmware.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        "port",
        "Adds <path> to the port list (for example a pseudo-terminal, a symlinked adapter or "
        "its stable /dev/serial/by-id name), or a port reached through ser2net: "
        "tcp://HOST:PORT (raw TCP) or rfc2217://HOST:PORT (telnet with RFC 2217). May be given "
        "more than once; the first one is chosen at start.",
        "path");
    parser.addOption(port);
    const QCommandLineOption simulate(
        "simulate", "Starts the simulated controller (tq6-sim) and connects to it.");
    parser.addOption(simulate);
    const QCommandLineOption logFile(
        "log-file",
        "Also appends every line of the message log, with date and time, to <file> (- for "
        "standard error).",
        "file");
    parser.addOption(logFile);
    const QCommandLineOption settings(
        "settings", "Keeps the relay names in <file> instead of the user's configuration folder.",
        "file");
    parser.addOption(settings);

    CommandLine cl;
    if (!parser.parse(WithoutQtOptions(arguments))) {
        cl.action = CommandLine::Action::Error;
        cl.text = parser.errorText();
        return cl;
    }
    if (parser.isSet(help)) {
        cl.action = CommandLine::Action::Help;
        // The window's help is followed by the list of subcommands.
        cl.text = parser.helpText() + '\n' + tq6::cli::SubcommandsHelp();
        return cl;
    }
    if (parser.isSet(version)) {
        cl.action = CommandLine::Action::Version;
        cl.text = QCoreApplication::applicationName() + ' ' +
                  QCoreApplication::applicationVersion() + '\n';
        return cl;
    }
    if (!parser.positionalArguments().isEmpty()) {
        cl.action = CommandLine::Action::Error;
        const QString word = parser.positionalArguments().constFirst();
        // The first word after the program is where a subcommand goes: a typing slip there
        // is answered with the list of them.
        cl.text = "Unexpected argument '" + word + "'.";
        // The hint is added only when the stray word is the very first argument, where a
        // subcommand would go; compared against the unfiltered list, a Qt option placed first
        // suppresses it.
        if (arguments.size() > 1 && arguments[1] == word)
            cl.text +=
                " It is not a subcommand; the subcommands are " + tq6::cli::SubcommandNames() + ".";
        return cl;
    }
    cl.ports = parser.values(port);
    // Only ports that look like network addresses are parsed; the first one that fails is reported
    // and parsing stops.
    for (const QString& p : cl.ports) {
        std::string error;
        if (tq6::LooksLikeNetworkAddress(p.toStdString()) &&
            !tq6::ParseNetworkAddress(p.toStdString(), &error)) {
            cl.action = CommandLine::Action::Error;
            cl.text = "--port: " + QString::fromStdString(error) + ".";
            return cl;
        }
    }
    cl.simulate = parser.isSet(simulate);
    cl.logFile = parser.value(logFile);
    cl.settings = parser.value(settings);
    return cl;
}
