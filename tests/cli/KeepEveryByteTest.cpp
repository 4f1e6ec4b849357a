// parvelio-get keeps every byte it fetched: interrupted in any way, the same
// command continues into the same file asking only for what is missing; a
// changed file is fetched again from byte zero; nothing that is not whole
// ever ends with exit 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "engine/ControlFile.h"
#include "support/ScriptedHttpServer.h"
#include "support/ServedFile.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpResponse;
using test::Script;
using test::TestBytes;
using test::WaitFor;

namespace {

std::string ReadFile(const fs::path& path) { return test::ReadWholeFile(path.string()); }

// Sets an environment variable for the children started while it lives.
class ScopedEnv {
public:
    // An existing value is overwritten, and the destructor removes the variable instead of
    // bringing that value back. The name is kept as a pointer, so it must outlive the object, as a
    // string literal does.
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// Each test gets its own folder, server and 2000000-byte file. The interruption test holds the
// server partway, stops the child, then compares what the control file lacks with what the server
// is asked for next.
class KeepEveryByte : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so it needs a writable string. The path is made
        // canonical because tests compare the path the program prints with one built from dir_.
        std::string pattern = (fs::temp_directory_path() / "parvelio-keep-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = fs::canonical(pattern);
        server_.SetHandler(file_.Handler(16384));
    }
    void TearDown() override {
        // Held responses are let go before the folder goes. The error_code form keeps a failed
        // removal from throwing out of TearDown.
        file_.Release();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // The child runs in dir_, so a relative "out" among the arguments means dir_ / "out".
    ChildResult Run(const std::vector<std::string>& args, std::chrono::milliseconds deadline = 30s) {
        return RunChild(PARVELIO_GET, args, dir_.string(), deadline);
    }
    std::vector<std::string> Args(const std::string& name) const {
        return {"-q", "-n", "4", "-d", "out", server_.Url("/" + name)};
    }
    // ASSERT cannot be used in a function that returns a value, so an unreadable record fails the
    // test and still yields an empty one.
    engine::ControlRecord Control(const std::string& name) const {
        std::string why;
        const auto record = engine::ParseControl(ReadFile(dir_ / "out" / (name + ".parvelio")), &why);
        EXPECT_TRUE(record.has_value()) << why;
        return record.value_or(engine::ControlRecord{});
    }
    // Gives the requests a continuing run should make. A range with start 0, end 500000 and 100000
    // written gives 100000-500000, one byte into the next range; one from 1500000 to the file's
    // end at 2000000 gives 1600000-1999999. A finished range gives nothing.
    static std::vector<std::string> Missing(const engine::ControlRecord& record) {
        std::vector<std::string> out;
        for (const auto& r : record.ranges) {
            // Up to the next range's first byte, never past the file's last.
            if (r.written < r.end - r.start)
                out.push_back(std::to_string(r.start + r.written) + "-" + std::to_string(std::min(r.end, record.size - 1)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Parallel connections send their requests in no fixed order. Sorting them as text, like
    // Missing, makes the two lists comparable.
    std::vector<std::string> Asked() const {
        auto out = file_.Requests();
        std::sort(out.begin(), out.end());
        return out;
    }
    // Directory order is unspecified, hence the sort. The iterator throws if the folder is absent,
    // so an empty result also shows that it exists.
    std::string Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }
    // Starts a download of name that stops after 100000 bytes of each of its
    // four ranges; returns once the last range has written some.
    std::unique_ptr<ChildProcess> StartHeld(const std::string& name) {
        // Set before the child starts, so that its first responses are already held. The caller
        // must call Release before a download can get past this point.
        file_.HoldAfter(100000);
        auto child = std::make_unique<ChildProcess>(PARVELIO_GET, Args(name), dir_.string());
        const fs::path data = dir_ / "out" / name;
        EXPECT_TRUE(WaitFor([&] {
            std::error_code e;
            // A quarter of 2000000 is 500000, so a size above 1500000 means the last range has
            // written. On error file_size returns the largest possible value, which would pass
            // that comparison; the final !e rules it out.
            return file_.Responses() >= 4 && fs::exists(data.string() + ".parvelio", e) &&
                   fs::file_size(data, e) > 1500000 && !e;
        }));
        return child;
    }

    const std::string body_ = TestBytes(2000000, 41);
    // Built from body_, so it is declared after it. Standing before server_, it is also destroyed
    // later and outlives the handler it gave the server.
    test::ServedFile file_{{body_, "\"v1\"", "Mon, 21 Dec 2026 10:00:00 GMT"}};
    test::ScriptedHttpServer server_;
    fs::path dir_;
};

}  // namespace

TEST_F(KeepEveryByte, EveryInterruptionContinuesWithTheSameCommand) {
    struct Case {
        const char* what;
        int signal;
        // A caught signal exits with 128 plus its number: SIGINT is 2 and gives 130, SIGTERM is 15
        // and gives 143.
        int exitCode;  // -1: killed
        bool changes;  // the file on the server changes before the rerun
    } cases[] = {
        {"kill -9", SIGKILL, -1, false},
        {"Ctrl-C", SIGINT, 130, false},
        {"SIGTERM", SIGTERM, 143, false},
        {"a closed terminal", SIGHUP, 129, false},
        {"Ctrl-C, then the file changes", SIGINT, 130, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so each needs its own name. SIGINT occurs twice, and the
        // added "c" separates f2.bin from f2c.bin.
        const std::string name = std::string("f") + std::to_string(c.signal) + (c.changes ? "c" : "") + ".bin";
        file_.Replace({body_, "\"v1\"", "Mon, 21 Dec 2026 10:00:00 GMT"});
        auto child = StartHeld(name);
        child->Signal(c.signal);
        // The server is still holding its responses, so the child has to stop while its
        // connections are idle.
        const ChildResult stopped = child->Wait(10s);
        EXPECT_EQ(stopped.exitCode, c.exitCode) << stopped.err;
        EXPECT_EQ(stopped.out, "");
        ASSERT_TRUE(fs::exists(dir_ / "out" / name));
        // Read before the rerun, because a successful rerun removes the control file.
        const engine::ControlRecord record = Control(name);
        EXPECT_EQ(record.size, 2000000);
        // SIGKILL cannot be caught: that child has no chance to print the hint or update its
        // record, which may even say that nothing was written.
        if (c.signal != SIGKILL) {
            EXPECT_NE(stopped.err.find("the same command continues the download"), std::string::npos) << stopped.err;
            EXPECT_GT(record.Written(), 0);  // a stop records where the ranges stand
        }
        const std::string expected = c.changes ? TestBytes(2000000, 42) : body_;
        if (c.changes) file_.Replace({expected, "\"v2\"", "Tue, 22 Dec 2026 08:00:00 GMT"});
        // Clearing the log leaves just the rerun's requests to compare, and lifting the hold lets
        // the rerun finish.
        file_.ClearLog();
        file_.Release();

        const ChildResult again = Run(Args(name));
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.out, (dir_ / "out" / name).string() + "\n");  // the same name, no "(1)"
        if (c.changes) {
            EXPECT_NE(again.err.find("changed on the server"), std::string::npos) << again.err;
            EXPECT_NE(again.err.find("starting over from byte zero"), std::string::npos) << again.err;
        } else {
            EXPECT_EQ(Asked(), Missing(record));  // only the missing bytes of each range
            // Each unfinished range brings one byte too many, except the last, which stops at the
            // file's end. With 100000 written in each of four ranges that is 2000000 - 400000 + 4
            // - 1 = 1600003.
            EXPECT_EQ(file_.BodyBytes(), 2000000 - record.Written() + static_cast<std::int64_t>(Missing(record).size()) -
                                             (record.ranges.back().written < record.ranges.back().end - record.ranges.back().start));
        }
        // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of data.
        EXPECT_TRUE(ReadFile(dir_ / "out" / name) == expected);
        EXPECT_FALSE(fs::exists(dir_ / "out" / (name + ".parvelio")));
    }
    EXPECT_EQ(Names(), "f1.bin,f15.bin,f2.bin,f2c.bin,f9.bin");
}

TEST_F(KeepEveryByte, AServerThatRefusesItsRangesStillGivesTheWholeFile) {
    file_.IgnoreRanges(true);
    const ChildResult result = Run(Args("whole.bin"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("on one connection"), std::string::npos) << result.err;
    EXPECT_TRUE(ReadFile(dir_ / "out" / "whole.bin") == body_);
    EXPECT_EQ(Names(), "whole.bin");
}

TEST_F(KeepEveryByte, WhatIsNotAnHttpResponseLeavesNoFile) {
    for (const char* reply : {"H", "SSH-2.0-OpenSSH_9.2p1\r\n", "HTTP/1.1 200 OK\r\n Content-Length: 3\r\n\r\nabc"}) {
        SCOPED_TRACE(reply);
        test::ScriptedHttpServer garbage;
        garbage.Enqueue(Script().Send(reply).Close());
        const ChildResult result = Run({"-q", "-d", "out", garbage.Url("/backup.tar.gz")});
        // A lone "H" could still be the beginning of an HTTP response that was cut off, and exits
        // with 4. The other two cannot be valid responses and exit with 10.
        EXPECT_EQ(result.exitCode, std::string(reply) == "H" ? 4 : 10) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Names(), "");
    }
}

TEST_F(KeepEveryByte, AFileOrFolderThatLeavesItsPlaceNeverEndsWithExit0) {
    struct Case {
        const char* what;
        void (*act)(const fs::path& out);
    } cases[] = {
        {"the folder removed", [](const fs::path& out) { fs::remove_all(out); }},
        {"the file replaced",
         [](const fs::path& out) {
             // The temporary stream closes at the end of this statement, so the text is on file
             // before the rename puts it in the download's place.
             std::ofstream(out / "other") << "someone else's";
             fs::rename(out / "other", out / "gone.bin");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = StartHeld("gone.bin");
        c.act(dir_ / "out");
        // The change was made during the hold; from here the child can receive the rest and has to
        // notice that its file is no longer there.
        file_.Release();
        const ChildResult result = child->Wait(20s);
        EXPECT_EQ(result.exitCode, 7) << result.err;
        EXPECT_NE(result.err.find("removed or replaced"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        std::error_code ignored;
        if (fs::exists(dir_ / "out")) {
            EXPECT_EQ(ReadFile(dir_ / "out" / "gone.bin"), "someone else's");  // never touched
            EXPECT_EQ(Names(), "gone.bin");
        }
        // Both cases use the name gone.bin, so the next one must not find anything left by this
        // one.
        fs::remove_all(dir_ / "out", ignored);
    }
}

TEST_F(KeepEveryByte, AStandardOutputThatCannotBeWrittenIsAFailure) {
    // The shell takes the program as $0 and its options as "$@", and exec makes the exit code the
    // program's own. Writes to /dev/full fail as if the disk were full.
    const ChildResult result = RunChild("/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", PARVELIO_GET, "-q", "-d", "out",
                                                    server_.Url("/out.bin")},
                                        dir_.string());
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_NE(result.err.find("standard output"), std::string::npos) << result.err;
    EXPECT_TRUE(ReadFile(dir_ / "out" / "out.bin") == body_);  // the file itself is whole
}

TEST_F(KeepEveryByte, AFileTooLargeOrAFullDiskIsAFailureThatKeepsTheBytes) {
    // The size limit of the process: SIGXFSZ must not end it.
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit (util-linux) is missing";
    // Writing past the limit of 300000 raises SIGXFSZ, which ends a process by default. When it is
    // ignored or handled, the write fails with "File too large" instead, the message expected
    // here.
    const ChildResult limited = RunChild("/usr/bin/prlimit", {"--fsize=300000", PARVELIO_GET, "-q", "-n", "1", "-d", "out",
                                                              server_.Url("/big.bin")},
                                         dir_.string());
    EXPECT_EQ(limited.exitCode, 7) << limited.err;
    EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "big.bin.parvelio"));

    // Without root the test is reported as skipped, though the size limit above has already been
    // checked.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path small = dir_ / "small";
    fs::create_directory(small);
    // 512 KiB is far less than the 2000000 bytes served, so the disk fills during the download.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const ChildResult full = RunChild(PARVELIO_GET, {"-q", "-n", "2", "-d", small.string(), server_.Url("/full.bin")},
                                      dir_.string());
    EXPECT_EQ(full.exitCode, 7) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(full.out, "");
    EXPECT_TRUE(fs::exists(small / "full.bin"));
    // The files live in the tmpfs, so they are checked before it is unmounted, and TearDown cannot
    // remove a folder that is still a mount point. The checks use EXPECT, so a failed one still
    // gets here.
    umount(small.c_str());
}

TEST_F(KeepEveryByte, ADownloadThatKeepsMovingIsNeverGivenUp) {
    const ScopedEnv fast("PARVELIO_TEST_RESUME_SECOND_MS", "5");
    // Every answer is cut after 20000 bytes: far more failures than the
    // budget, each bringing new bytes.
    const std::string body = TestBytes(300000, 43);
    auto whole = test::ScriptedHttpServer::RangeFile(body);
    test::ScriptedHttpServer cutting;
    // Joins the full answer into one string and cuts it 20000 bytes after the header's blank line.
    // The 300000 bytes thus need at least 15 answers, which is why more than 10 connections are
    // expected.
    cutting.SetHandler([&](const std::string& request) {
        Script full = whole(request);
        std::string bytes;
        for (const auto& step : full.steps()) bytes += step.bytes;
        const std::size_t headerEnd = bytes.find("\r\n\r\n") + 4;
        return Script().Send(bytes.substr(0, std::min(bytes.size(), headerEnd + 20000))).Close();
    });
    const ChildResult result = Run({"-q", "-n", "1", "-d", "out", cutting.Url("/moving.bin")}, 60s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GT(cutting.Connections(), 10);
    EXPECT_TRUE(ReadFile(dir_ / "out" / "moving.bin") == body);

    // Five attempts in a row without a new byte, and it fails, keeping its files.
    test::ScriptedHttpServer stuck;
    // The first request carries no Range and brings 50000 of 300000 bytes. Each continuation is
    // reset without bringing any, so five of them after the first make the six connections counted
    // below.
    stuck.SetHandler([&](const std::string& request) {
        if (request.find("\r\nRange: ") != std::string::npos) return Script().Reset();
        return Script().Send(HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: 300000\r\n",
                                          body.substr(0, 50000)))
            .Close();
    });
    const ChildResult stopped = Run({"-q", "-n", "1", "-d", "out", stuck.Url("/stuck.bin")}, 60s);
    EXPECT_EQ(stopped.exitCode, 4) << stopped.err;
    EXPECT_NE(stopped.err.find("gave up after 5 attempts without a new byte"), std::string::npos) << stopped.err;
    EXPECT_EQ(stuck.Connections(), 6);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "stuck.bin.parvelio"));
}

TEST_F(KeepEveryByte, ATricklingServerFailsAsStalled) {
    const ScopedEnv stall("PARVELIO_TEST_STALL_SECONDS", "1");
    test::ScriptedHttpServer trickle;
    // One byte every 30 ms is about 33 bytes a second: the connection is not silent, yet far below
    // 1 KiB. The 100 bytes last about three seconds, longer than the one-second limit, and the
    // server then stays connected, so its closing cannot be what ends the run.
    trickle.Enqueue(Script()
                        .Send(HttpResponse("200 OK", "Content-Length: 100000\r\n"))
                        .SendInPieces(std::string(100, 't'), 1, 30ms)
                        .WaitForClient());
    const ChildResult result = Run({"-q", "-d", "out", trickle.Url("/trickle.bin")});
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_NE(result.err.find("less than 1 KiB from the server in 1 seconds"), std::string::npos) << result.err;
}

