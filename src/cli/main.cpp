// parvelio-get: the download engine on the command line.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <stdexcept>
#include <vector>

#include "cli/CliDownload.h"
#include "cli/CliOptions.h"
#include "cli/InterruptSignal.h"
#include "cli/UrlList.h"

namespace cli {
namespace {

// Test-only: the tests shorten the resume waits (and, in each download's
// options, the stall period), so that they stay quick without depending on
// timing.
void ApplyTestTimings() {
    if (const char* ms = std::getenv("PARVELIO_TEST_RESUME_SECOND_MS")) CliDownload::SetResumeSecond(std::atoi(ms));
}

int DownloadOne(const CliOptions& options) {
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO) == 1;
    CliDownload download(options, {std::cout, std::cerr, showProgress}, interrupt_signal::Pending,
                         interrupt_signal::WakeDescriptor(), interrupt_signal::Drain);
    return download.Run();
}

// Every URL of the list in turn with the same options; the highest status
// wins, and a signal ends the list there.
int DownloadList(const CliOptions& options) {
    std::vector<std::string> urls;
    if (options.inputFile == "-") {
        urls = ReadUrlList(std::cin);
    } else {
        std::ifstream in(options.inputFile);
        if (!in) {
            std::cerr << "parvelio-get: cannot read " << options.inputFile << ": " << std::strerror(errno) << "\n";
            return kExitUsage;
        }
        urls = ReadUrlList(in);
    }
    if (urls.empty()) {
        std::cerr << "parvelio-get: no URL in " << (options.inputFile == "-" ? "standard input" : options.inputFile)
                  << "\n";
        return kExitUsage;
    }
    int worst = kExitComplete;
    for (const std::string& url : urls) {
        CliOptions one = options;
        one.url = url;
        const int status = DownloadOne(one);
        worst = std::max(worst, status);
        if (status >= kExitSignalBase) break;
    }
    return worst;
}

}  // namespace

int Main(int argc, char** argv) {
    const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "parvelio-get: " << parsed.error << "\n" << UsageText();
        return kExitUsage;
    }
    if (parsed.options->help) {
        std::cout << HelpText();
        return kExitComplete;
    }
    if (parsed.options->version) {
        std::cout << VersionText();
        return kExitComplete;
    }
    if (parsed.options->insecure)
        std::cerr << "parvelio-get: warning: --insecure: the servers' certificates are not verified\n";
    interrupt_signal::Install();
    ApplyTestTimings();
    try {
        return parsed.options->inputFile.empty() ? DownloadOne(*parsed.options) : DownloadList(*parsed.options);
    } catch (const std::runtime_error& e) {
        // No descriptors left for the event loop, for one.
        std::cerr << "parvelio-get: " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace cli

int main(int argc, char** argv) { return cli::Main(argc, argv); }
