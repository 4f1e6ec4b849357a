/*
 * Launches a server program up to five times, each time on newly picked loopback ports, until it
 * is up. Each round clears the pid file, calls launch and polls the process, the pid file and the
 * ports together. ports is refilled at the start of a round, so on success it matches the process
 * that is returned.
 */
#include "PrivateDaemon.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "ChildProcess.h"
#include "support/LoopbackSocket.h"

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> StartOnFreeLoopbackPorts(
    int portCount, const std::filesystem::path& pidFile,
    const std::function<std::unique_ptr<ChildProcess>(const std::vector<std::uint16_t>&)>& launch,
    std::vector<std::uint16_t>* ports) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        ports->clear();
        for (int i = 0; i < portCount; ++i) ports->push_back(test::FreeLoopbackPort());
        std::error_code e;
        // A pid file left by an earlier attempt would pass the first check of ready() too soon.
        // Having none to remove is no failure, so e is not looked at.
        std::filesystem::remove(pidFile, e);
        std::unique_ptr<ChildProcess> process = launch(*ports);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto ready = [&] {
            if (!std::filesystem::exists(pidFile)) return false;
            for (const std::uint16_t p : *ports)
                if (!test::LoopbackAccepts(p)) return false;
            return true;
        };
        // An exit of the process ends the wait at once, so a lost port does not cost the full 10
        // seconds.
        while (process->Running() && !ready() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (process->Running() && ready()) return process;
        // A port was taken meanwhile, or the program failed: its log says which.
    }
    return nullptr;
}
