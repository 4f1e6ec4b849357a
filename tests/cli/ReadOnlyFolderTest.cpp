// A folder that stops taking writes while a download runs: the control file
// cannot follow the bytes, or cannot be removed at the end, and the download
// fails (exit 7 with the reason) instead of ending whole with a stale record
// beside it. Root writes into any folder, so the program runs as nobody.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/ExitCodes.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

struct Outcome {
    int exitCode = -1;
    std::string err;
};

// program with args, as nobody when the tests run as root; -1 when it
// overstays the deadline (it is killed).
class Unprivileged {
public:
    Unprivileged(std::string program, const std::vector<std::string>& args, const std::string& errPath)
        : errPath_(errPath) {
        // Everything the child needs is made before the fork: the server's
        // threads may hold the allocator's lock at that instant.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const bool drop = geteuid() == 0;
        pid_ = fork();
        if (pid_ != 0) return;
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int null = open("/dev/null", O_RDWR);
        if (err < 0 || null < 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ~Unprivileged() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Outcome Wait(std::chrono::milliseconds deadline) {
        Outcome run;
        const auto until = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                reaped_ = true;
                return run;
            }
            std::this_thread::sleep_for(10ms);
        }
        reaped_ = true;
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        run.err = test::ReadWholeFile(errPath_);
        return run;
    }

private:
    pid_t pid_ = -1;
    std::string errPath_;
    bool reaped_ = false;
};

// Whether a child of the tests can become nobody (or need not).
bool CanRunUnprivileged() {
    if (geteuid() != 0) return true;
    const pid_t pid = fork();
    if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of parvelio-get in a fresh folder open to everyone: the build tree
// may sit under a home folder that nobody cannot enter, and then the built
// program is out of its reach.
class ReachableProgram {
public:
    ReachableProgram() {
        std::error_code e;
        fs::permissions(folder_.path(), fs::perms(0755), e);
        if (!e) fs::copy_file(PARVELIO_GET, path_, e);
        if (!e) fs::permissions(path_, fs::perms(0755), e);
        if (e) copyError_ = path_ + ": " + e.message();
    }
    const std::string& path() const { return path_; }
    // Empty when nobody can run the copy, else why not.
    std::string WhyNotRunnable() const {
        if (!copyError_.empty()) return "cannot copy parvelio-get to " + copyError_;
        Unprivileged probe(path_, {"--version"}, folder_.path() + "probe.txt");
        const Outcome run = probe.Wait(30s);
        if (run.exitCode == 0) return {};
        if (run.exitCode == 125) return "the tests cannot drop their privileges here";
        if (run.exitCode == 127)
            return "nobody cannot execute " + path_ + " (a noexec temporary folder, or libraries out of its reach)";
        return "parvelio-get --version run as nobody ended with " + std::to_string(run.exitCode) + ": " + run.err;
    }

private:
    test::TempFolder folder_;
    std::string path_ = folder_.path() + "parvelio-get";
    std::string copyError_;
};

TEST(ReadOnlyFolder, ARecordThatCannotBeWrittenOrRemovedFailsTheDownload) {
    if (!CanRunUnprivileged()) GTEST_SKIP() << "the tests cannot drop their privileges here";
    const ReachableProgram program;
    if (const std::string why = program.WhyNotRunnable(); !why.empty()) GTEST_SKIP() << why;
    const std::string body = test::TestBytes(200000, 9);
    struct Case {
        const char* what;
        bool readOnlyAtStart;
    } cases[] = {
        {"read-only from the start", true},
        {"read-only while the bytes flow", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder top;
        const std::string out = top.path() + "out";
        ASSERT_EQ(chmod(top.path().c_str(), 0777), 0);
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        ASSERT_EQ(chmod(out.c_str(), c.readOnlyAtStart ? 0555 : 0777), 0);
        std::atomic<bool> locked{c.readOnlyAtStart};
        test::ScriptedHttpServer server;
        server.Enqueue(test::Script()
                           .Send(test::HttpResponse("200 OK", "Accept-Ranges: bytes\r\nETag: \"r1\"\r\nContent-Length: 200000\r\n",
                                                    body.substr(0, 100000)))
                           .WaitFor([&] { return locked.load(); })
                           .Send(body.substr(100000))
                           .WaitForClient());
        Unprivileged child(program.path(), {"-q", "-n", "1", "-d", out, server.Url("/r.bin")}, top.path() + "err.txt");
        if (!c.readOnlyAtStart) {
            // Once the download has its pair, the folder takes no more writes.
            const auto until = std::chrono::steady_clock::now() + 20s;
            std::error_code e;
            while (std::chrono::steady_clock::now() < until &&
                   !(fs::exists(out + "/r.bin.parvelio", e) && fs::exists(out + "/r.bin", e)))
                std::this_thread::sleep_for(10ms);
            ASSERT_EQ(chmod(out.c_str(), 0555), 0);
            locked = true;
        }
        const Outcome run = child.Wait(60s);
        chmod(out.c_str(), 0777);
        EXPECT_EQ(run.exitCode, cli::kExitWrite) << run.err;
        EXPECT_NE(run.err.find("control file"), std::string::npos) << run.err;
        // Never a file that looks whole without its record of what is missing.
        std::error_code e;
        if (fs::exists(out + "/r.bin", e) && fs::file_size(out + "/r.bin", e) == body.size()) {
            EXPECT_TRUE(fs::exists(out + "/r.bin.parvelio", e));
        }
    }
}

}  // namespace
