// The command line of parvelio-get: [-n N] [-d DIR] [-q] URL.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"


struct CliOptions {
    int connections = 5;               // 1..10
    std::string folder = "Descargas";  // created when missing (its last level only)
    bool quiet = false;
    bool help = false;
    std::string url;
};

struct ParsedCommandLine {
    std::optional<CliOptions> options;  // empty on bad usage
    std::string error;                  // what was wrong, for the user
};

// args excludes the program name. "-n5" and "-n 5" both work; "--" ends the
// options; -h / --help asks for the usage text.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
