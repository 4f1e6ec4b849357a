/*
 * Picks the URLs out of the arguments in one pass; a flag switches option handling off.
 */
#include "mainwindow/CommandLineUrls.h"

namespace mainwindow {

std::vector<std::string> CommandLineUrls(const std::vector<std::string>& args) {
    std::vector<std::string> urls;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (arg.empty()) continue;
        // Only the first one is swallowed: "--", "--", "x" gives "--" and "x".
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.front() == '-') continue;
        urls.push_back(arg);
    }
    return urls;
}

}  // namespace mainwindow
