// parvelio-get as a user runs it, against a local server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "RangeHttpServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ParvelioGet : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "parvelio-get-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = fs::canonical(pattern);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    ChildResult Run(const std::vector<std::string>& args, std::chrono::milliseconds deadline = 30s) {
        return RunChild(PARVELIO_GET, args, dir_.string(), deadline);
    }

    static std::string RandomBytes(std::size_t size) {
        std::mt19937 random(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        return bytes;
    }
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string LastLine(const std::string& text) {
        std::string trimmed = text;
        if (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
    }
    static std::size_t FileCount(const fs::path& folder) {
        std::error_code ignored;
        if (!fs::exists(folder, ignored)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(ParvelioGet, BadUsageExits2WithTheUsageText) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-n", "0", "http://127.0.0.1/f"}, {"-n", "11", "http://127.0.0.1/f"},
        {"-z", "http://127.0.0.1/f"}, {"http://127.0.0.1/a", "http://127.0.0.1/b"}, {"-d"},
    };
    for (const auto& args : cases) {
        const ChildResult result = Run(args, 10s);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(result.err.find("usage: parvelio-get [-n N] [-d DIR] [-q] URL"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(FileCount(dir_), 0u);  // not even the downloads folder
}

TEST_F(ParvelioGet, SplitDownloadSavesEveryByteAndPrintsThePath) {
    const std::string body = RandomBytes(1000003);
    RangeHttpServer server({.body = body});
    const ChildResult result = Run({"-n", "5", "-d", "out", server.Url("/data/file.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path saved = dir_ / "out" / "file.bin";
    EXPECT_EQ(LastLine(result.out), saved.string());
    EXPECT_TRUE(ReadFile(saved) == body);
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
    EXPECT_EQ(LastLine(again.out), (dir_ / "Descargas" / "small(1).txt").string());
    EXPECT_TRUE(ReadFile(saved) == body);
}

TEST_F(ParvelioGet, OnlyTheLastLevelOfTheFolderIsCreated) {
    RangeHttpServer server({.body = "x"});
    const ChildResult result = Run({"-d", "missing/out", server.Url("/f")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot create the folder"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ParvelioGet, ASplitDownloadCutShortIsResumed) {
    const std::string body = RandomBytes(300000);
    RangeHttpServer server({.body = body, .cutRangedResponses = 1});
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = Run({"-n", "3", "-d", "out", server.Url("/cut.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ReadFile(dir_ / "out" / "cut.bin") == body);
    EXPECT_GE(server.RangedRequests(), 3);                         // two ranges, then the resumed one
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);  // the first wait is a second
}

TEST_F(ParvelioGet, FailuresExit1WithTheErrorAndLeaveNoFile) {
    struct Case {
        const char* name;
        RangeHttpServer::Options options;
        std::vector<std::string> args;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"not found", {.body = "", .status = 404}, {"-n", "3"}, "error 404: HTTP 404 Not Found"});
    // Without ranges a download cut short cannot be resumed.
    cases.push_back({"unsplit cut short", {.body = RandomBytes(100000), .acceptRanges = false,
                                           .cutWholeResponses = true}, {"-n", "3"}, "error "});
    // Every ranged answer cut short: three resumes, then the failure.
    cases.push_back({"split keeps failing", {.body = RandomBytes(100000), .cutRangedResponses = 1000},
                     {"-n", "2"}, "error "});
    for (auto& c : cases) {
        RangeHttpServer server(c.options);
        c.args.insert(c.args.end(), {"-d", "out", server.Url("/failing.bin")});
        const ChildResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(FileCount(dir_ / "out"), 0u) << c.name;
    }
}

TEST_F(ParvelioGet, RefusedConnectionExits1) {
    std::uint16_t port = 0;
    {
        RangeHttpServer server({.body = "x"});  // a port that was free a moment ago
        const std::string url = server.Url("/");
        port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    }
    const ChildResult result = Run({"-d", "out", "http://127.0.0.1:" + std::to_string(port) + "/f"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("error "), std::string::npos) << result.err;
}

TEST_F(ParvelioGet, CtrlCCancelsDeletesThePartialFileAndExits130) {
    const std::string body = RandomBytes(2000000);
    RangeHttpServer server({.body = body, .stallAfter = 100000});
    ChildProcess child(PARVELIO_GET, {"-n", "4", "-d", "out", server.Url("/slow.bin")}, dir_.string());
    const fs::path partial = dir_ / "out" / "slow.bin";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(partial) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(partial));
    std::this_thread::sleep_for(200ms);  // let the ranges start
    child.Signal(SIGINT);
    const ChildResult result = child.Wait(10s);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(result.out, "");
}

}  // namespace

namespace {

TEST_F(ParvelioGet, OnATerminalOneLineIsRewrittenWithTheRowTexts) {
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
    EXPECT_EQ(quietResult.err, "");
}

}  // namespace
