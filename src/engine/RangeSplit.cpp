/*
 * Pure functions over sizes and states, with nothing kept between calls. ExtraRanges builds on
 * RangeSizeFor, so the first connection's share and the others meet without a gap.
 */
#include "engine/RangeSplit.h"

#include <algorithm>
#include <cmath>

#include "engine/DownloadState.h"

namespace engine {

bool ShouldSplit(std::string_view acceptRanges, std::int64_t totalSize) {
    return acceptRanges == "bytes" && totalSize > kSplitThreshold;
}

std::int64_t RangeSizeFor(std::int64_t fileSize, int connections) {
    return connections > 0 ? fileSize / connections : fileSize;
}

std::vector<ByteRange> ExtraRanges(std::int64_t fileSize, int connections) {
    std::vector<ByteRange> out;
    const std::int64_t rangeSize = RangeSizeFor(fileSize, connections);
    for (int i = 1; i < connections; ++i) {
        const std::int64_t start = rangeSize * i;
        std::int64_t end = start + rangeSize;
        // The last range takes the remainder: 10 bytes over 3 connections give a size of 3, the
        // first keeps [0, 3) and the extra ones get [3, 6) and [6, 10).
        if (i == connections - 1) end += fileSize % connections;
        out.push_back({start, end});
    }
    return out;
}

std::int32_t CombinedState(std::span<const std::int32_t> states) {
    if (states.empty()) return StateConnecting;
    // Only the first connection's state can pause or cancel the whole, and it does so even while
    // others are downloading.
    if (states[0] == StatePaused) return StatePaused;
    if (states[0] == StateCancelled) return StateCancelled;
    auto any = [&](std::int32_t s) { return std::find(states.begin(), states.end(), s) != states.end(); };
    if (any(StateDownloading)) return StateDownloading;
    if (std::all_of(states.begin(), states.end(), [](std::int32_t s) { return s == StateComplete; }))
        return StateComplete;
    // A failed connection makes the download failed once nothing is under way.
    if (any(StateError) && !any(StateConnecting) && !any(StateConnected)) return StateError;
    // Mixed cases land here, such as one connection complete and another still connecting.
    return StateConnecting;
}

std::int32_t CombinedPercentage(std::span<const std::int32_t> percentages) {
    if (percentages.empty()) return 0;
    std::int64_t sum = 0;
    for (std::int32_t p : percentages) sum += p;
    return static_cast<std::int32_t>(sum / static_cast<std::int64_t>(percentages.size()));
}

std::int32_t PercentageOf(std::int64_t done, std::int64_t size) {
    if (size <= 0) return 0;
    // Multiplied as a double, since done * 100 could overflow 64 bits for a huge count.
    const double value = static_cast<double>(done) * 100.0 / static_cast<double>(size);
    // 1 of 200 is 0.5 and gives 0, while 3 of 200 is 1.5 and gives 2.
    return static_cast<std::int32_t>(std::nearbyint(value));  // the default mode rounds half to even
}

}  // namespace engine
