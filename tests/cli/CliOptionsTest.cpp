#include "cli/CliDownload.h"
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(CliOptions, DefaultsAndEveryForm) {
    auto parsed = ParseCommandLine({"http://h/f"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->connections, 5);
    EXPECT_EQ(parsed.options->folder, "Descargas");
    EXPECT_FALSE(parsed.options->quiet);
    EXPECT_EQ(parsed.options->url, "http://h/f");

    parsed = ParseCommandLine({"-n", "10", "-d", "out dir", "-q", "http://h/f"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->connections, 10);
    EXPECT_EQ(parsed.options->folder, "out dir");
    EXPECT_TRUE(parsed.options->quiet);

    parsed = ParseCommandLine({"http://h/f", "-n1", "-d/tmp/x"});  // options after the URL, values joined
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->connections, 1);
    EXPECT_EQ(parsed.options->folder, "/tmp/x");

    parsed = ParseCommandLine({"--", "-odd-name"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->url, "-odd-name");

    parsed = ParseCommandLine({"-h"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->help);
}

TEST(CliOptions, BadUsageIsRefusedWithAReason) {
    const Args cases[] = {
        {},
        {"-n"},
        {"-n", "0", "http://h/f"},
        {"-n", "11", "http://h/f"},
        {"-n", "5x", "http://h/f"},
        {"-n", "", "http://h/f"},
        {"-n", "-3", "http://h/f"},
        {"-d"},
        {"-d", "", "http://h/f"},
        {"-x", "http://h/f"},
        {"--quiet", "http://h/f"},
        {"http://h/a", "http://h/b"},
        {""},
    };
    for (const auto& args : cases) {
        const auto parsed = ParseCommandLine(args);
        EXPECT_FALSE(parsed.options) << ::testing::PrintToString(args);
        EXPECT_FALSE(parsed.error.empty()) << ::testing::PrintToString(args);
    }
}

TEST(CliOptions, DownloadsFolderIsAbsoluteWithOneTrailingSlash) {
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(AbsoluteDownloadsFolder("Descargas"), cwd + "/Descargas/");
    EXPECT_EQ(AbsoluteDownloadsFolder("a/b//"), cwd + "/a/b/");
    EXPECT_EQ(AbsoluteDownloadsFolder("/srv/files/"), "/srv/files/");
    EXPECT_EQ(AbsoluteDownloadsFolder("/"), "/");
}

}  // namespace
