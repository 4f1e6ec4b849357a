// Starting a server program of someone else's on loopback for a test: it
// takes its ports from a configuration we write, so the ports are only free
// "a moment ago" and a test running beside may take one before the program
// binds it. Tried again on fresh ports when that happens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class ChildProcess;

// launch writes the configuration for the ports it is handed and starts the
// program. The program counts as started once pidFile exists (written only
// when it holds every port, so a port answering for someone else before it
// gives up never counts) and every port accepts. Null after five attempts;
// ports holds those of the last one.
std::unique_ptr<ChildProcess> StartOnFreeLoopbackPorts(
    int portCount, const std::filesystem::path& pidFile,
    const std::function<std::unique_ptr<ChildProcess>(const std::vector<std::uint16_t>&)>& launch,
    std::vector<std::uint16_t>* ports);
