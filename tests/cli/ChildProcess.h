// Runs a program for a test with its output captured in files, and waits for
// it with a deadline (a child that overstays is killed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;       // -1 when killed by the deadline
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Starts program with args in folder cwd; standard input is /dev/null.
    // With errorOnTerminal, standard error is a pseudo-terminal.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 bool errorOnTerminal = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signalNumber);
    ChildResult Wait(std::chrono::milliseconds deadline);
    bool Running();

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    int terminal_ = -1;  // the pseudo-terminal's master side
    std::string terminalText_;
    void DrainTerminal();
    int status_ = 0;
    bool reaped_ = false;
};

// Runs to the end (at most deadline).
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     std::chrono::milliseconds deadline = std::chrono::seconds(30));
