// parvelio-get as a user runs it, against a local server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RangeHttpServer.h"
#include "engine/ControlFile.h"
#include "support/RefusingPort.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the parvelio-get binary in a fresh temporary folder against a local server and checks its
// exit status, its two output streams and the files it leaves. The fixture makes the folder before
// each test and removes it afterwards, and Run uses it as the child's working folder, so a
// relative -d lands inside it. Tests that must act on a live process use ChildProcess directly
// instead of Run. Those that continue a download first write a partial file and a control record
// that agree with each other.
class ParvelioGet : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so it needs a writable string. The path is then
    // made canonical because tests compare it with paths the child prints, and a symbolic link in
    // the temporary path could make the two differ.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "parvelio-get-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = fs::canonical(pattern);
    }
    // The error code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    ChildResult Run(const std::vector<std::string>& args, std::chrono::milliseconds deadline = 30s) {
        return RunChild(PARVELIO_GET, args, dir_.string(), deadline);
    }

    // The size is also the seed: equal sizes give equal bytes, on every run and platform, because
    // the standard fixes the output of mt19937.
    static std::string RandomBytes(std::size_t size) {
        std::mt19937 random(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        return bytes;
    }
    // A file that cannot be opened gives an empty string, not an error, so comparing it with a
    // body that is not empty fails in the ordinary way.
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Drops one trailing newline and returns what follows the last one left: "a\nb\n" gives "b",
    // and text without a newline comes back whole.
    static std::string LastLine(const std::string& text) {
        std::string trimmed = text;
        if (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
    }
    // Counts direct entries, subfolders included, without descending. A missing folder counts as
    // 0, so a zero does not tell whether the folder was created.
    static std::size_t FileCount(const fs::path& folder) {
        std::error_code ignored;
        if (!fs::exists(folder, ignored)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(ParvelioGet, BadUsageExits2WithTheUsageText) {
    // The values 0 and 11 lie just outside the accepted 1 to 10 connections. The other cases are
    // no arguments, an unknown option, two URLs, and an option without its value.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-n", "0", "http://127.0.0.1/f"}, {"-n", "11", "http://127.0.0.1/f"},
        {"-z", "http://127.0.0.1/f"}, {"http://127.0.0.1/a", "http://127.0.0.1/b"}, {"-d"},
    };
    for (const auto& args : cases) {
        const ChildResult result = Run(args, 10s);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(result.err.find("usage: parvelio-get [-n N] [-d DIR] [-q] URL"), std::string::npos);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(result.err.rfind("parvelio-get: ", 0), 0u) << result.err;  // the reason comes first
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(FileCount(dir_), 0u);  // not even the downloads folder
}

TEST_F(ParvelioGet, SplitDownloadSavesEveryByteAndPrintsThePath) {
    // 1000003 leaves a remainder of 3 when divided by five, so the five ranges cannot all be
    // equal.
    const std::string body = RandomBytes(1000003);
    RangeHttpServer server({.body = body});
    const ChildResult result = Run({"-n", "5", "-d", "out", server.Url("/data/file.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path saved = dir_ / "out" / "file.bin";
    EXPECT_EQ(LastLine(result.out), saved.string());
    EXPECT_TRUE(ReadFile(saved) == body);
    // The first connection asks without a Range field and the other four each send one, so five
    // connections make four ranged requests.
    EXPECT_EQ(server.RangedRequests(), 4);
    EXPECT_EQ(result.err, "");  // not a terminal: no progress line
}

TEST_F(ParvelioGet, DefaultFolderIsDescargasInTheCurrentFolder) {
    const std::string body = RandomBytes(5000);  // too small to split
    RangeHttpServer server({.body = body, .acceptRanges = false});
    const ChildResult result = Run({"-q", server.Url("/small.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path saved = dir_ / "Descargas" / "small.txt";
    EXPECT_EQ(LastLine(result.out), saved.string());
    EXPECT_TRUE(ReadFile(saved) == body);

    // A second download of the same name does not touch the first file.
    const ChildResult again = Run({"-q", server.Url("/small.txt")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The number goes before the extension, which keeps the file's type: small(1).txt, not
    // small.txt(1).
    EXPECT_EQ(LastLine(again.out), (dir_ / "Descargas" / "small(1).txt").string());
    EXPECT_TRUE(ReadFile(saved) == body);
}

TEST_F(ParvelioGet, OnlyTheLastLevelOfTheFolderIsCreated) {
    RangeHttpServer server({.body = "x"});
    // Two levels are missing here. Creating "out" would first need "missing", and the last check
    // makes sure that parent was not made on the way to the failure.
    const ChildResult result = Run({"-d", "missing/out", server.Url("/f")});
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_NE(result.err.find("cannot create the folder"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ParvelioGet, ASplitDownloadCutShortIsResumed) {
    const std::string body = RandomBytes(300000);
    RangeHttpServer server({.body = body, .cutRangedResponses = 1});
    // The clock starts before the child does, so a slow start can only lengthen the measured time.
    // The bound of 900 ms sits a little under the one-second wait to allow for timing differences.
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = Run({"-n", "3", "-d", "out", server.Url("/cut.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ReadFile(dir_ / "out" / "cut.bin") == body);
    EXPECT_GE(server.RangedRequests(), 3);                         // two ranges, then the resumed one
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);  // the first wait is a second
}

// Each failure exits with its own status and one line that names what failed
// in the system's words, never a socket code; no partial file stays.
TEST_F(ParvelioGet, FailuresExitWithTheirStatusAndAPlainMessage) {
    struct Case {
        const char* name;
        RangeHttpServer::Options options;
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    };
    std::vector<Case> cases;
    // The expected text stops before the port, which changes from run to run.
    cases.push_back({"not found", {.body = "", .status = 404}, {"-n", "3"}, 5, "parvelio-get: HTTP 404 Not Found for http://127.0.0.1:"});
    // Without ranges a download cut short cannot be resumed; what it fetched
    // stays with its control file (2 files), which tells it from a whole one.
    cases.push_back({"unsplit cut short", {.body = RandomBytes(100000), .acceptRanges = false,
                                           .cutWholeResponses = true}, {"-n", "3"}, 4, "parvelio-get: connection to 127.0.0.1 port "});
    for (auto& c : cases) {
        RangeHttpServer server(c.options);
        // The URL can be added only now, because the port is known once this case's server exists.
        c.args.insert(c.args.end(), {"-d", "out", server.Url("/failing.bin")});
        const ChildResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.name << ": " << result.err;
        // Catches a leaked engine code such as "error 10061", which begins with these characters.
        EXPECT_EQ(result.err.find("error 1"), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.name;
        // The empty body marks the 404 case, which must leave nothing. The cut download leaves two
        // files, the partial data and its control file.
        EXPECT_EQ(FileCount(dir_ / "out"), c.options.body.empty() ? 0u : 2u) << c.name;
    }
}

TEST_F(ParvelioGet, RefusedConnectionExits4AndNamesHostAndPort) {
    // Held for the whole test, because both runs below rely on the same port refusing connections.
    const test::RefusingPort refusing;
    const std::uint16_t port = refusing.port();
    const ChildResult result = Run({"-d", "out", "http://127.0.0.1:" + std::to_string(port) + "/f"});
    EXPECT_EQ(result.exitCode, 4);
    // The whole of standard error is compared, so an extra line or an engine number in the plain
    // message would fail here.
    EXPECT_EQ(result.err, "parvelio-get: cannot connect to 127.0.0.1 port " + std::to_string(port) +
                              ": Connection refused\n");

    // The engine's number is kept for --verbose.
    const ChildResult verbose = Run({"-v", "-d", "out", "http://127.0.0.1:" + std::to_string(port) + "/f"});
    EXPECT_EQ(verbose.exitCode, 4);
    EXPECT_NE(verbose.err.find("engine error 10061"), std::string::npos) << verbose.err;
}

TEST_F(ParvelioGet, AnUnknownHostExits3) {
    // The .invalid top-level domain is reserved and never resolves, so the test does not depend on
    // which real names exist.
    const ChildResult result = Run({"-d", "out", "http://no-such-host.invalid/f"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "parvelio-get: cannot resolve host no-such-host.invalid\n");
}

TEST_F(ParvelioGet, CtrlCKeepsThePartialFileWithItsControlFileAndExits130) {
    const std::string body = RandomBytes(2000000);
    RangeHttpServer server({.body = body, .stallAfter = 100000});
    // Run would return only after the child had exited, so the process is started directly to be
    // signalled while it is working.
    ChildProcess child(PARVELIO_GET, {"-n", "4", "-d", "out", server.Url("/slow.bin")}, dir_.string());
    const fs::path partial = dir_ / "out" / "slow.bin";
    const fs::path control = dir_ / "out" / "slow.bin.parvelio";
    // Stopped once the control file has recorded bytes: a record of nothing
    // written would leave nothing to continue.
    ASSERT_TRUE(test::WaitFor([&] {
        std::error_code e;
        if (!fs::exists(control, e)) return false;
        const auto recorded = engine::ParseControl(ReadFile(control), nullptr);
        // An unreadable or half-written record gives no value and is tested first, so Written is
        // asked only of a record that parsed.
        return recorded && recorded->Written() > 0;
    }));
    ASSERT_TRUE(fs::exists(partial));
    child.Signal(SIGINT);
    const ChildResult result = child.Wait(10s);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "slow.bin.parvelio"));
    EXPECT_NE(result.err.find("the same command continues the download"), std::string::npos) << result.err;
    // The path goes to standard output only for a finished download, so a script reading it cannot
    // mistake the partial file for a whole one.
    EXPECT_EQ(result.out, "");
}

}  // namespace

namespace {

TEST_F(ParvelioGet, OnATerminalOneLineIsRewrittenWithTheRowTexts) {
    // 400000 bytes are 390.6 units of 1024 bytes, and the progress text rounds down, hence the
    // "390 KB" expected below.
    const std::string body = RandomBytes(400000);
    RangeHttpServer server({.body = body});
    ChildProcess child(PARVELIO_GET, {"-n", "2", "-d", "out", server.Url("/shown.bin")}, dir_.string(), true);
    const ChildResult result = child.Wait(30s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The final state of the line, ended by a new line; the path stays alone on standard output.
    EXPECT_NE(result.err.find("\rCompleto  100%  390 KB de 390 KB"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, (dir_ / "out" / "shown.bin").string() + "\n");

    // -q keeps the terminal quiet.
    ChildProcess quiet(PARVELIO_GET, {"-q", "-d", "out", server.Url("/shown.bin")}, dir_.string(), true);
    const ChildResult quietResult = quiet.Wait(30s);
    ASSERT_EQ(quietResult.exitCode, 0) << quietResult.err;
    // The same terminal setting is used as in the first run, so the silence comes from -q and not
    // from a missing terminal.
    EXPECT_EQ(quietResult.err, "");
}

}  // namespace

namespace {

TEST_F(ParvelioGet, OutputSavesUnderTheGivenNameAndNeverOverwrites) {
    const std::string body = RandomBytes(200000);
    RangeHttpServer server({.body = body});
    const ChildResult result = Run({"-q", "-o", "chosen.bin", "-d", "out", server.Url("/file.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path saved = dir_ / "out" / "chosen.bin";
    EXPECT_EQ(result.out, saved.string() + "\n");
    EXPECT_TRUE(ReadFile(saved) == body);

    // The name is taken: exit 1, the file untouched, no numbered twin.
    std::ofstream(saved, std::ios::binary | std::ios::trunc) << "mine";
    // Taken after the file was rewritten as "mine", so even a rewrite with identical content would
    // show as a newer time.
    const auto before = fs::last_write_time(saved);
    // Compared again after the refused run: an equal count proves that the name was checked before
    // anything was sent to the server.
    const std::size_t requests = server.Requests().size();
    const ChildResult again = Run({"-q", "-o", "chosen.bin", "-d", "out", server.Url("/file.bin")});
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_EQ(again.err, "parvelio-get: " + saved.string() + " already exists; not overwriting it\n");
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(ReadFile(saved), "mine");
    EXPECT_EQ(fs::last_write_time(saved), before);
    // One entry means neither a numbered copy nor a control file was left beside the user's file.
    EXPECT_EQ(FileCount(dir_ / "out"), 1u);
    EXPECT_EQ(server.Requests().size(), requests);  // not even asked
}

TEST_F(ParvelioGet, ContentDispositionNamesTheFileOnlyWhenAskedFor) {
    struct Case {
        std::string field;
        std::vector<std::string> args;
        std::string saved;
    };
    // The extended filename* form wins over the plain one and is decoded from UTF-8. The name
    // "../../.profile" loses its folders and its leading dot, so it can neither leave the download
    // folder nor become a hidden file. -o beats -J, and without the field or the option the name
    // comes from the URL.
    const Case cases[] = {
        {"Content-Disposition: attachment; filename=\"report.pdf\"\r\n", {"-J"}, "report.pdf"},
        {"Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC%20rates.txt; filename=\"rates.txt\"\r\n",
         {"--content-disposition"}, "\xE2\x82\xAC rates.txt"},
        {"Content-Disposition: attachment; filename=\"../../.profile\"\r\n", {"-J"}, "profile"},
        {"Content-Disposition: attachment; filename=\"report.pdf\"\r\n", {}, "from-url.bin"},
        {"Content-Disposition: attachment; filename=\"report.pdf\"\r\n", {"-J", "-o", "given.bin"}, "given.bin"},
        {"", {"-J"}, "from-url.bin"},
    };
    for (const Case& c : cases) {
        const std::string body = RandomBytes(50000);
        RangeHttpServer server({.body = body, .extraHeader = c.field});
        // Two cases save from-url.bin, so the folder is emptied each time. Otherwise the later one
        // would get a numbered name and the count of one file would fail.
        fs::remove_all(dir_ / "out");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-q", "-n", "3", "-d", "out", server.Url("/dl/from-url.bin")});
        const ChildResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << c.field << result.err;
        EXPECT_EQ(result.out, (dir_ / "out" / c.saved).string() + "\n") << c.field;
        EXPECT_TRUE(ReadFile(dir_ / "out" / c.saved) == body) << c.field;
        EXPECT_EQ(FileCount(dir_ / "out"), 1u) << c.field;
    }
}

TEST_F(ParvelioGet, UserAgentAndHeadersReachEveryRequest) {
    RangeHttpServer server({.body = RandomBytes(60000)});
    const ChildResult result = Run({"-q", "-n", "2", "-A", "agent/1.0", "-H", "X-One: 1", "-H", "Accept: text/plain",
                                    "-d", "out", server.Url("/h.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> requests = server.Requests();
    // A fatal check, because the loop below would pass without testing anything if no request had
    // been recorded.
    ASSERT_EQ(requests.size(), 2u);  // the first and one range
    for (const std::string& request : requests) {
        // The line breaks on both sides make this match a complete header line, not part of a
        // longer value.
        EXPECT_NE(request.find("\r\nUser-Agent: agent/1.0\r\n"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\nX-One: 1\r\n"), std::string::npos) << request;
        // A field the user gives replaces the engine's own of that name.
        EXPECT_NE(request.find("\r\nAccept: text/plain\r\n"), std::string::npos) << request;
        // "image/gif" belongs to the engine's own Accept field, so finding it would mean both
        // fields were sent.
        EXPECT_EQ(request.find("image/gif"), std::string::npos) << request;
    }

    // Without -A the engine's own line stays.
    RangeHttpServer plain({.body = "x"});
    ASSERT_EQ(Run({"-q", "-d", "out", plain.Url("/p.txt")}).exitCode, 0);
    EXPECT_NE(plain.Requests().at(0).find("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)\r\n"),
              std::string::npos);
}

TEST_F(ParvelioGet, VerboseShowsTheHeadersOfEachConnection) {
    RangeHttpServer server({.body = RandomBytes(60000)});
    const ChildResult result = Run({"-v", "-n", "2", "-d", "out", server.Url("/v.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("[1] > GET /v.bin HTTP/1.1\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[1] < HTTP/1.1 200 OK\n"), std::string::npos) << result.err;
    // Two connections split 60000 bytes in half, so the second starts at byte 30000.
    EXPECT_NE(result.err.find("[2] > Range: bytes=30000-"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[2] < HTTP/1.1 206 Partial Content\n"), std::string::npos) << result.err;
    // A carriage return would mean either that header lines were printed with their network line
    // endings or that the rewritten progress line was mixed into the log.
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
    EXPECT_EQ(result.out, (dir_ / "out" / "v.bin").string() + "\n");
}

TEST_F(ParvelioGet, VerboseMasksCredentials) {
    RangeHttpServer server({.body = "secret file"});
    std::string url = server.Url("/s.txt");
    url.insert(url.find("//") + 2, "user:hunter2@");
    const ChildResult result = Run({"-v", "-d", "out", "-H", "Cookie: session=abc123", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("[1] > Authorization: Basic ****\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[1] > Cookie: ****\n"), std::string::npos) << result.err;
    // Looks for the password as typed, for the encoded form the server receives, and for the
    // cookie value. Masking only the typed password would still give it away through the encoded
    // one.
    for (const char* secret : {"hunter2", "dXNlcjpodW50ZXIy", "abc123"})
        EXPECT_EQ(result.err.find(secret), std::string::npos) << secret << " in " << result.err;
    // The server got the real ones.
    EXPECT_NE(server.Requests().at(0).find("Authorization: Basic dXNlcjpodW50ZXIy\r\n"), std::string::npos);
}

TEST_F(ParvelioGet, LimitRateHoldsTheWholeDownloadBack) {
    // 256 KiB at 128 KiB/s over two connections cannot take much under two
    // seconds; only the lower bound is checked, which a slow machine keeps.
    const std::string body = RandomBytes(256 * 1024);
    RangeHttpServer server({.body = body});
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = Run({"-q", "-n", "2", "--limit-rate=128k", "-d", "out", server.Url("/slow.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 256 KiB at 128 KiB/s is two seconds, so 1200 ms leaves 800 ms for data let through early. If
    // each connection had the full rate to itself, the download would take about one second and
    // fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);
    EXPECT_TRUE(ReadFile(dir_ / "out" / "slow.bin") == body);
}

TEST_F(ParvelioGet, ChecksumMismatchExits8AndKeepsTheFile) {
    RangeHttpServer server({.body = "abc"});
    const std::string good = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // sha-256 of "abc"
    const ChildResult ok = Run({"-q", "--checksum", "sha-256=" + good, "-d", "out", server.Url("/abc.txt")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, (dir_ / "out" / "abc.txt").string() + "\n");

    // A SHA-256 value has 64 hex digits, so this one is well formed and the run gets as far as the
    // comparison instead of stopping at a bad argument.
    const std::string bad(64, '0');
    // Uses the "=" form and an upper-case algorithm name, where the run above used a separate
    // argument in lower case. The -o name is needed because abc.txt is already taken.
    const ChildResult mismatch = Run({"-q", "--checksum=SHA-256=" + bad, "-o", "b.txt", "-d", "out", server.Url("/abc.txt")});
    EXPECT_EQ(mismatch.exitCode, 8);
    EXPECT_EQ(mismatch.err, "parvelio-get: SHA-256 checksum mismatch for " + (dir_ / "out" / "b.txt").string() +
                                ": expected " + bad + ", got " + good + " (the file is kept)\n");
    EXPECT_EQ(mismatch.out, "");
    EXPECT_EQ(ReadFile(dir_ / "out" / "b.txt"), "abc");
}

TEST_F(ParvelioGet, InputFileDownloadsEachUrlAndExitsWithTheWorst) {
    RangeHttpServer files({.body = "one file"});
    RangeHttpServer missing({.body = "", .status = 404});
    // The list mixes in a comment, an empty line and spaces around a URL. The failing URL stands
    // between two good ones, so b.txt is saved only if the run goes on after a failure.
    std::ofstream(dir_ / "list.txt") << "# a comment\n" << files.Url("/a.txt") << "\n\n  " << missing.Url("/gone")
                                     << "  \n" << files.Url("/b.txt") << "\n";
    const ChildResult result = Run({"-q", "-i", "list.txt", "-d", "out"});
    // The three downloads end with 0, 5 and 0, and the command reports the worst of them, not the
    // last.
    EXPECT_EQ(result.exitCode, 5) << result.err;
    EXPECT_EQ(result.out, (dir_ / "out" / "a.txt").string() + "\n" + (dir_ / "out" / "b.txt").string() + "\n");
    EXPECT_NE(result.err.find("HTTP 404 Not Found for " + missing.Url("/gone")), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(dir_ / "out" / "b.txt"), "one file");

    // "-" reads the list from standard input.
    const ChildResult piped = RunChild("/bin/sh", {"-c", std::string("printf '%s\\n' \"$1\" | \"$0\" -q -i - -d piped"),
                                                   PARVELIO_GET, files.Url("/c.txt")}, dir_.string());
    // In the shell command above, the first argument after the script becomes $0, the program, and
    // the next becomes $1, the URL. Passing them this way avoids quoting either inside the script.
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, (dir_ / "piped" / "c.txt").string() + "\n");

    // An empty list counts as a usage error, so a script whose list came out empty does not see
    // success.
    const ChildResult empty = Run({"-i", "/dev/null"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "parvelio-get: no URL in /dev/null\n");
}

TEST_F(ParvelioGet, VersionAndHelp) {
    const ChildResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the first line is compared, which leaves room for further lines after it.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "parvelio-get 2.0.0");
    const ChildResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"--output NAME", "--limit-rate RATE", "Exit status:", "8  checksum mismatch"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

}  // namespace

namespace {

// -o continues only the partial of this same download; a partial of another
// URL under that name is left alone.
TEST_F(ParvelioGet, OutputContinuesOnlyItsOwnPartial) {
    const std::string body = RandomBytes(120000);
    RangeHttpServer server({.body = body});
    const std::string url = server.Url("/part.bin");
    fs::create_directories(dir_ / "out");
    engine::ControlRecord record;
    record.url = url;
    record.finalUrl = url;
    record.size = static_cast<std::int64_t>(body.size());
    record.acceptRanges = true;
    record.connections = 2;
    // Each entry holds a start, an end that is not included, and the bytes already written from
    // that start. The first range has 1000 of its 60000 bytes, so the data file must hold exactly
    // those 1000 bytes for the record to be true.
    record.ranges = {{0, 60000, 1000}, {60000, 120000, 0}};
    const fs::path data = dir_ / "out" / "mine.bin";
    const fs::path control = dir_ / "out" / "mine.bin.parvelio";

    // A file without a control file of ours: not ours to continue or overwrite.
    std::ofstream(data, std::ios::binary) << body.substr(0, 1000);
    const ChildResult refused = Run({"-q", "-o", "mine.bin", "-d", "out", url});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    // The bytes are a correct beginning of this very download, yet the run is refused: without a
    // control file, matching content does not make the file ours.
    EXPECT_EQ(ReadFile(data), body.substr(0, 1000));
    EXPECT_FALSE(fs::exists(control));

    // A control file of another URL (a link that changed) over the same
    // bytes: continued from the new address.
    engine::ControlRecord other = record;
    // Both addresses are changed while size and ranges stay the same, so only the URL differs from
    // the download asked for. The data is still the 1000 bytes that the refused run left
    // untouched.
    other.url = other.finalUrl = server.Url("/expired-link/mine.bin");
    std::ofstream(control, std::ios::binary) << engine::FormatControl(other);
    const ChildResult refreshed = Run({"-q", "-o", "mine.bin", "-d", "out", url});
    ASSERT_EQ(refreshed.exitCode, 0) << refreshed.err;
    // The notice is expected although -q is given, since the user should learn that the address of
    // the partial file has changed.
    EXPECT_NE(refreshed.err.find("continuing " + data.string() + " from a new address"), std::string::npos)
        << refreshed.err;
    EXPECT_TRUE(ReadFile(data) == body);
    EXPECT_FALSE(fs::exists(control));

    // Its own: continued to the whole file.
    std::ofstream(data, std::ios::binary | std::ios::trunc) << body.substr(0, 1000);
    // The previous run completed the data and removed its control file, so both are put back to
    // the 1000-byte state before this case.
    std::ofstream(control, std::ios::binary | std::ios::trunc) << engine::FormatControl(record);
    const ChildResult continued = Run({"-q", "-o", "mine.bin", "-d", "out", url});
    ASSERT_EQ(continued.exitCode, 0) << continued.err;
    EXPECT_EQ(continued.out, data.string() + "\n");
    EXPECT_TRUE(ReadFile(data) == body);
    EXPECT_FALSE(fs::exists(control));
}

}  // namespace

namespace {

// With -J the name comes with the first response; a rerun finds the control
// file of its URL under that name and continues it.
TEST_F(ParvelioGet, ContentDispositionRerunContinuesUnderTheServersName) {
    const std::string body = RandomBytes(90000);
    RangeHttpServer server({.body = body, .extraHeader = "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"});
    // The last part of this URL is nothing like "report.pdf", so the partial file can be found
    // only through the name in the server's response.
    const std::string url = server.Url("/get?id=7");
    fs::create_directories(dir_ / "out");
    engine::ControlRecord record;
    record.url = record.finalUrl = url;
    record.size = static_cast<std::int64_t>(body.size());
    record.acceptRanges = true;
    record.connections = 3;
    // One range in each state: the first complete, the second with 500 of its 30000 bytes, the
    // third not begun.
    record.ranges = {{0, 30000, 30000}, {30000, 60000, 500}, {60000, 90000, 0}};
    // The first 30000 bytes and the next 500 adjoin, so the partial file is simply the first 30500
    // bytes of the body, in agreement with the record.
    std::string partial = body.substr(0, 30000) + body.substr(30000, 500);
    std::ofstream(dir_ / "out" / "report.pdf", std::ios::binary) << partial;
    std::ofstream(dir_ / "out" / "report.pdf.parvelio", std::ios::binary) << engine::FormatControl(record);

    const ChildResult result = Run({"-q", "-J", "-d", "out", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, (dir_ / "out" / "report.pdf").string() + "\n");
    EXPECT_TRUE(ReadFile(dir_ / "out" / "report.pdf") == body);
    EXPECT_EQ(FileCount(dir_ / "out"), 1u);  // the control file is gone, no second name
    for (const std::string& request : server.Requests())
        EXPECT_EQ(request.find("Range: bytes=0-"), std::string::npos) << request;  // nothing fetched twice
}

}  // namespace
