// The arithmetic of a multi-connection download, apart from the sockets: when
// to split, the ranges, and the combined state and percentage.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::int64_t kSplitThreshold = 10240;

// Split when the server announced exactly "bytes" and the file is larger
// than the threshold.
bool ShouldSplit(std::string_view acceptRanges, std::int64_t totalSize);

struct ByteRange {
    std::int64_t start = 0;
    std::int64_t end = 0;  // the value sent, one past the last byte counted
};

// fileSize / connections, remainder dropped.
std::int64_t RangeSizeFor(std::int64_t fileSize, int connections);
// The ranges of the extra connections 1 .. connections-1; the first
// connection keeps [0, RangeSizeFor).
std::vector<ByteRange> ExtraRanges(std::int64_t fileSize, int connections);

// The combined state of the connections' states, the first one first.
std::int32_t CombinedState(std::span<const std::int32_t> states);
// Sum of the percentages over their count, remainder dropped; 0 for none.
std::int32_t CombinedPercentage(std::span<const std::int32_t> percentages);

// done x 100 / size to the nearest integer, a half to the even one; 0 for a
// size of 0 or less.
std::int32_t PercentageOf(std::int64_t done, std::int64_t size);

}  // namespace engine
