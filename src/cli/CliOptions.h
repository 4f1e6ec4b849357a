// The command line of parvelio-get: its option table, read with getopt_long
// (short options bundle, "--opt=value" and "--opt value" both work).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Checksum.h"
#include "cli/ExitCodes.h"
#include "engine/RequestOptions.h"

namespace cli {

struct CliOptions {
    int connections = 5;               // -n, 1..10
    std::string folder = "Descargas";  // -d; created when missing (its last level only)
    bool quiet = false;                // -q
    bool verbose = false;              // -v: request and response headers on standard error
    bool help = false;                 // -h
    bool version = false;              // --version
    std::string url;                   // the one URL of the command line; empty with -i
    std::string inputFile;             // -i: one URL a line, "-" for standard input
    std::string outputName;            // -o: a plain name in the downloads folder
    bool contentDisposition = false;   // -J
    std::string userAgent;             // -A
    std::vector<std::string> headers;  // -H, "Name: value" each
    std::int64_t limitRate = 0;        // --limit-rate, bytes per second
    std::optional<ExpectedChecksum> checksum;
    std::string caFile;                // --cacert
    bool insecure = false;             // -k
    std::optional<std::string> noProxy;  // --noproxy
    std::optional<std::string> proxy;    // -x: overrides the proxy variables; empty: none
    std::string netrcFile;             // --netrc-file; empty: ~/.netrc
    bool noNetrc = false;              // --no-netrc
    std::string cookiesFile;           // --load-cookies
    bool continuePartial = false;      // -c: a file of the name without a control file is our beginning
};

struct ParsedCommandLine {
    std::optional<CliOptions> options;  // empty on bad usage
    std::string error;                  // what was wrong, for the user
};

// args excludes the program name. "--" ends the options; -h and --version
// answer without a URL.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// "100k", "1.5M", "2048": bytes per second (k and M are 1024 and 1024 * 1024);
// nullopt for anything else or 0.
std::optional<std::int64_t> ParseRate(const std::string& text);

// What every request of a download asks of the engine (the trace is the
// caller's to set).
engine::RequestOptions RequestOptionsFrom(const CliOptions& options);

std::string UsageText();
std::string HelpText();
std::string VersionText();

}  // namespace cli
