#pragma once

#include "Controller.h"

#include <string>
#include <string_view>

namespace tq6::sim {

// Everything tq6-sim can be told on its command line.
struct SimOptions {
    ControllerOptions Controller;
    bool Pace = false;
    std::string StatePath;
    std::string LinkPath;
    bool ExitOnStdinEof = false;
    bool Verbose = false;
    bool Help = false;
};

// Parses the arguments after the program name. "--name value" and "--name=value" are both
// accepted. Returns false with a one-line reason in `error` for anything it cannot use.
bool ParseCommandLine(int argc, const char* const* argv, SimOptions& options, std::string& error);

// The --help text.
std::string UsageText(std::string_view program);

} // namespace tq6::sim
