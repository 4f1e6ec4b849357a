// --help and --version of the window's program, found before any window.
#include "mainwindow/InfoOptions.h"

#include <gtest/gtest.h>

#include "ParvelioVersion.h"

using namespace mainwindow;

TEST(InfoOptions, TheFirstOneBeforeTheEndOfOptionsCounts) {
    const struct {
        std::vector<std::string> args;
        InfoOption found;
    } cases[] = {
        {{}, InfoOption::None},
        {{"http://127.0.0.1/a"}, InfoOption::None},
        {{"--help"}, InfoOption::Help},
        {{"--version"}, InfoOption::Version},
        {{"http://127.0.0.1/a", "--version", "--help"}, InfoOption::Version},
        {{"-platform", "offscreen", "--help"}, InfoOption::Help},
        {{"--", "--help"}, InfoOption::None},  // a URL, however odd
        {{"--helpme", "-help", "--Version"}, InfoOption::None},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(FindInfoOption(c.args), c.found);
    }
    EXPECT_EQ(InfoText(InfoOption::Version), "parvelio " PARVELIO_VERSION "\n");
    EXPECT_EQ(InfoText(InfoOption::Help).rfind("Usage: parvelio ", 0), 0u);
    EXPECT_EQ(InfoText(InfoOption::None), "");
}
