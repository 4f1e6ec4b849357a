/*
 * Draws random keys of capital letters from one generator shared by the whole process, and draws
 * again for as long as the caller's test says the key is taken. Without a test the first draw
 * stands.
 */
#include "mainwindow/DownloadKey.h"

#include <chrono>
#include <random>

namespace mainwindow {

namespace {

std::mt19937& Generator() {
    static std::mt19937 generator = [] {
        std::random_device device;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::seed_seq seed{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
        return std::mt19937(seed);
    }();
    return generator;
}

std::string DrawKey() {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string key;
    key.reserve(DownloadKeyLength);
    for (int i = 0; i < DownloadKeyLength; ++i) {
        // A draw from 0 up to 1 becomes 65 up to just under 91 and is cut to a whole number: 0.5
        // gives 78, 'N'.
        int code = static_cast<int>(26 * unit(Generator()) + 65);
        if (code > 'Z') code = 'Z';  // guards the rounding of a draw just below 1
        key.push_back(static_cast<char>(code));
    }
    return key;
}

}  // namespace

std::string CreateRandomKey(const std::function<bool(const std::string&)>& inUse) {
    std::string key = DrawKey();
    while (inUse && inUse(key)) key = DrawKey();
    return key;
}

}  // namespace mainwindow
