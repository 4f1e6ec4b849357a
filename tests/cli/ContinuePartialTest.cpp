// parvelio-get -c with a partial file another program left (no control
// file): the end of what is there is compared with the server's bytes, then
// only the rest is fetched; a file that is not this download's beginning is
// left exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RangeHttpServer.h"
#include "cli/ExitCodes.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

namespace cli {

using namespace std::chrono_literals;

namespace {

// Gives the value of the request's Range field, or "" when it has none, which the cases below read
// as a request for the whole file. The 9 is the length of "\r\nRange: ", so the result starts
// right at "bytes=".
std::string RangeOf(const std::string& request) {
    const std::size_t at = request.find("\r\nRange: ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + 9;
    return request.substr(start, request.find("\r\n", start) - start);
}

TEST(ContinuePartial, ComparesTheEndThenFetchesOnlyTheRest) {
    const std::string body = test::TestBytes(300000, 7);
    RangeHttpServer server({.body = body});
    struct Case {
        const char* name;
        std::string before;            // NAME's bytes before the run
        std::vector<std::string> args;
        int exitCode;
        std::string after;             // NAME's bytes after it
        // The offset is the old size minus 65536: 100000 gives 34464, 300000 gives 234464, and
        // 300004 gives 234468. One open-ended request therefore brings the bytes to compare and
        // the missing rest after them. A file of 1000 bytes is shorter than that stretch, so it is
        // asked for from the start without a Range field.
        std::vector<std::string> ranges;  // asked, in order ("" for the whole file)
    } cases[] = {
        {"a right beginning", body.substr(0, 100000), {"-c"}, kExitComplete, body, {"bytes=34464-"}},
        {"a complete file, checked only", body, {"--continue"}, kExitComplete, body, {"bytes=234464-"}},
        {"a short beginning, compared whole", body.substr(0, 1000), {"-c"}, kExitComplete, body, {""}},
        {"a wrong beginning", test::TestBytes(100000, 8), {"-c"}, kExitFailed, test::TestBytes(100000, 8),
         {"bytes=34464-"}},
        {"one byte wrong at its end", body.substr(0, 99999) + "!", {"-c"}, kExitFailed, body.substr(0, 99999) + "!",
         {"bytes=34464-"}},
        {"larger than the server's file", body + "tail", {"-c"}, kExitFailed, body + "tail", {"bytes=234468-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        folder.MakeFolder("out");
        folder.Write("out/p.bin", c.before);
        // The server lives through all the cases and keeps adding to its list, so only requests
        // past this count belong to the run below.
        const std::size_t before = server.Requests().size();
        std::vector<std::string> args = {"-q", "-n", "3", "-d", "out", server.Url("/p.bin")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult result = RunChild(PARVELIO_GET, args, folder.path(), 30s);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two bodies of 300000
        // bytes.
        EXPECT_TRUE(folder.Read("out/p.bin") == c.after) << "the file";
        EXPECT_EQ(folder.List(), "out");
        // List() shows just the folder "out", so a control file left inside it has to be looked
        // for by name.
        EXPECT_EQ(folder.Exists("out/p.bin.parvelio"), false);
        std::vector<std::string> ranges;
        const std::vector<std::string> requests = server.Requests();
        for (std::size_t i = before; i < requests.size(); ++i) ranges.push_back(RangeOf(requests[i]));
        EXPECT_EQ(ranges, c.ranges);
        if (c.exitCode == kExitFailed) {
            EXPECT_NE(result.err.find("is not the beginning of this download"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("left as it was"), std::string::npos) << result.err;
        } else {
            // Even with -q the finished file's full path is the one line on standard output,
            // although -d was given a relative folder.
            EXPECT_EQ(result.out, folder.path() + "out/p.bin\n");
        }
    }
}

// Without -c the existing file is not taken for a partial download: it keeps its bytes and the new
// file gets "(1)" before its extension.
TEST(ContinuePartial, WithoutCAnExistingFileKeepsItsNameAndTheDownloadIsNumbered) {
    const std::string body = test::TestBytes(30000, 9);
    RangeHttpServer server({.body = body});
    test::TempFolder folder;
    folder.MakeFolder("out");
    folder.Write("out/p.bin", "someone else's");
    const ChildResult result = RunChild(PARVELIO_GET, {"-q", "-d", "out", server.Url("/p.bin")}, folder.path(), 30s);
    ASSERT_EQ(result.exitCode, kExitComplete) << result.err;
    EXPECT_EQ(folder.Read("out/p.bin"), "someone else's");
    EXPECT_TRUE(folder.Read("out/p(1).bin") == body);
}

}  // namespace

}  // namespace cli
