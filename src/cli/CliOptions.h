// The command line of parvelio-get: [-n N] [-d DIR] [-q] URL.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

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
