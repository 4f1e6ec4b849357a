/*
 * Finds an information option among the arguments and supplies the text to print for it, leaving
 * the printing and exiting to the caller.
 */
#include "mainwindow/InfoOptions.h"

#include "ParvelioVersion.h"

namespace mainwindow {

// Arguments are compared whole and in order, so "--version --help" gives Version and "-- --help"
// gives None. Other arguments are passed over.
InfoOption FindInfoOption(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help") return InfoOption::Help;
        if (arg == "--version") return InfoOption::Version;
    }
    return InfoOption::None;
}

std::string InfoText(InfoOption option) {
    switch (option) {
    case InfoOption::Help:
        return "Usage: parvelio [OPTION]... [URL]...\n"
               "Opens the Parvelio window, a multi-connection HTTP download manager.\n"
               "Every URL given starts at once (in the window already open, when there is one).\n"
               "\n"
               "  --help       show this help and exit\n"
               "  --version    show the version and exit\n"
               "\n"
               "It also takes the usual options of Qt programs, such as -platform NAME.\n"
               "parvelio-get is the same engine on the command line. See parvelio(1).\n";
    case InfoOption::Version:
        // The literals are joined at compile time, so PARVELIO_VERSION has to be a string literal.
        return "parvelio " PARVELIO_VERSION "\n";
    case InfoOption::None:
        break;
    }
    // None yields an empty string, without the final newline.
    return {};
}

}  // namespace mainwindow
