// parvelio-get never truncates, replaces or removes a file it did not write:
// a NAME.parvelio that is not a control file, and the NAME beside it, stay
// as they were, whatever names the download (the URL, -J or -o).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RangeHttpServer.h"
#include "cli/ExitCodes.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using namespace std::chrono_literals;

namespace {

TEST(NotOurs, AFileNamedLikeAControlFileIsNeverWrittenOver) {
    const std::string body = test::TestBytes(50000, 3);
    RangeHttpServer server({.body = body, .extraHeader = "Content-Disposition: attachment; filename=\"x\"\r\n"});
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> before;
        int exitCode;
        const char* savedAs;  // "" for none
    } cases[] = {
        // A download of x.parvelio saved earlier, then x itself.
        {"a file saved as x.parvelio", {}, {{"x.parvelio", "a downloaded file"}}, cli::kExitComplete, "x(1)"},
        {"a user's x beside it", {}, {{"x.parvelio", "notes"}, {"x", "mine"}}, cli::kExitComplete, "x(1)"},
        {"-J", {"-J"}, {{"x.parvelio", "notes"}, {"x", "mine"}}, cli::kExitComplete, "x(1)"},
        {"-o", {"-o", "x"}, {{"x.parvelio", "notes"}}, cli::kExitFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        for (const auto& [name, bytes] : c.before) folder.Write(name, bytes);
        std::vector<std::string> args = {"-q", "-d", folder.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(server.Url("/x"));
        const ChildResult result = RunChild(PARVELIO_GET, args, folder.path(), 30s);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode != cli::kExitComplete) {
            EXPECT_NE(result.err.find("x.parvelio\", which is not a control file of ours, already exists; not overwriting it"),
                      std::string::npos)
                << result.err;
        }
        for (const auto& [name, bytes] : c.before) EXPECT_EQ(folder.Read(name), bytes) << name;
        std::string expected;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.before) names.push_back(name);
        if (*c.savedAs) {
            names.push_back(c.savedAs);
            EXPECT_TRUE(folder.Read(c.savedAs) == body);
            EXPECT_EQ(result.out, folder.path() + c.savedAs + "\n");
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) expected += (expected.empty() ? "" : ",") + n;
        EXPECT_EQ(folder.List(), expected);  // nothing of ours left beside them
    }
}

}  // namespace
