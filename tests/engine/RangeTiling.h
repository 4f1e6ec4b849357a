// The check both the hand-over and the end-game tests end with: the ranges
// a download reports cover its file once, and each connection counted
// exactly its own bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/ClsMultiConnection.h"
#include "engine/RangeSplit.h"

namespace enginetest {

// An end game leaves the loser's range empty where the winner's began;
// only there may an empty range stand anywhere.
enum class EmptyRanges { Tile, MayStandAnywhere };

inline void ExpectRangesTileTheFile(const engine::ClsMultiConnection& download, std::int64_t size,
                                    EmptyRanges empty = EmptyRanges::Tile) {
    std::vector<engine::ByteRange> ranges = download.DoneRanges();
    for (const auto& c : download.CollDownload()) {
        ranges.push_back({c->RangeFirst(), c->BitesRangeEnd()});
        EXPECT_EQ(c->BitsDownload(), c->BitesRangeEnd() - c->RangeFirst());
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const engine::ByteRange& a, const engine::ByteRange& b) { return a.start < b.start; });
    std::int64_t at = 0;
    for (const engine::ByteRange& r : ranges) {
        if (empty == EmptyRanges::MayStandAnywhere && r.end == r.start) continue;
        EXPECT_EQ(r.start, at);
        at = r.end;
    }
    EXPECT_EQ(at, size);
    EXPECT_EQ(download.BitsDownload(), size);
}

}  // namespace enginetest
