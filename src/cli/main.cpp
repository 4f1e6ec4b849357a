// parvelio-get: the download engine on the command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/CliDownload.h"
#include "cli/CliOptions.h"
#include "cli/InterruptSignal.h"

int main(int argc, char** argv) {
    const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "parvelio-get: " << parsed.error << "\n" << UsageText();
        return kExitUsage;
    }
    if (parsed.options->help) {
        std::cout << UsageText();
        return kExitComplete;
    }
    interrupt_signal::Install();
    const bool showProgress = !parsed.options->quiet && isatty(STDERR_FILENO) == 1;
    CliDownload download(*parsed.options, {std::cout, std::cerr, showProgress}, interrupt_signal::Pending,
                         interrupt_signal::WakeDescriptor(), interrupt_signal::Drain);
    return download.Run();
}
