#include <gtest/gtest.h>

#include "mainwindow/CommandLineUrls.h"

using mainwindow::CommandLineUrls;
using V = std::vector<std::string>;

TEST(CommandLineUrls, EveryUrlInOrderOptionsLeftOut) {
    const struct {
        V args, urls;
    } cases[] = {
        {{}, {}},
        {{"http://127.0.0.1/a", "http://127.0.0.1/b"}, {"http://127.0.0.1/a", "http://127.0.0.1/b"}},
        {{"--algo", "", "http://127.0.0.1/a"}, {"http://127.0.0.1/a"}},
        {{"--", "-raro", "--"}, {"-raro", "--"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineUrls(c.args), c.urls);
}
