/*
 * Forks and executes a program with its output sent to temporary files, or its standard error to a
 * pseudo-terminal, and collects both with the exit code. Wait polls Running, emptying the terminal
 * between polls, then kills a child past its deadline and reads the files. The reaped_ flag
 * records that waitpid has taken the status, after which the process id must not be used again.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// mkstemp fills in the X's in place and creates the file, which is why the child can open it
// without O_CREAT.
std::string TempPath(const char* tag) {
    std::string pattern = std::string("/tmp/parvelio-child-") + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                           bool errorOnTerminal)
    : outPath_(TempPath("out")), errPath_(TempPath("err")) {
    int terminalSlave = -1;
    // If no pseudo-terminal can be had, standard error falls back to the file.
    if (errorOnTerminal && openpty(&terminal_, &terminalSlave, nullptr, nullptr, nullptr) != 0) terminal_ = -1;
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into argvText, which must not change or go away before execv.
    for (auto& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath_.c_str(), O_WRONLY | O_TRUNC);
        const int err = terminalSlave >= 0 ? terminalSlave : open(errPath_.c_str(), O_WRONLY | O_TRUNC);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(cwd.c_str()) != 0) {
            // _exit skips the exit handlers and stdio buffers copied from the test process; the
            // caller sees code 127.
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (terminalSlave >= 0) close(terminalSlave);
}

void ChildProcess::DrainTerminal() {
    if (terminal_ < 0) return;
    pollfd entry{terminal_, POLLIN, 0};
    // The zero timeout takes what is waiting and returns without blocking.
    while (poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t got = read(terminal_, buffer, sizeof buffer);
        if (got <= 0) break;
        terminalText_.append(buffer, static_cast<std::size_t>(got));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (terminal_ >= 0) close(terminal_);
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

void ChildProcess::Signal(int signalNumber) {
    if (pid_ > 0 && !reaped_) kill(pid_, signalNumber);
}

bool ChildProcess::Running() {
    // Once reaped, the id may belong to another process, so it is neither waited for nor
    // signalled.
    if (pid_ <= 0 || reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

ChildResult ChildProcess::Wait(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (Running() && std::chrono::steady_clock::now() < end) {
        DrainTerminal();  // a full terminal would block the child
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DrainTerminal();
    ChildResult result;
    // A child that ended since the loop is reaped by this call and keeps its own code. One killed
    // here, or ended by a signal, leaves exitCode at -1.
    if (Running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    } else if (reaped_ && WIFEXITED(status_)) {
        result.exitCode = WEXITSTATUS(status_);
    }
    result.out = ReadWhole(outPath_);
    result.err = terminal_ >= 0 ? terminalText_ : ReadWhole(errPath_);
    return result;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     std::chrono::milliseconds deadline) {
    ChildProcess child(program, args, cwd);
    return child.Wait(deadline);
}
