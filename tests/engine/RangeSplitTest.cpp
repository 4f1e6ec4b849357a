/*
 * Pins down how a download is divided among connections and how their separate results are folded
 * back into one state and one percentage. The tables feed plain values straight to the functions,
 * so no server, file or thread takes part. Size limits, remainders and rounding are fixed here by
 * exact numbers.
 */
#include "engine/RangeSplit.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/DownloadState.h"

using namespace engine;

TEST(RangeSplit, SplitDecision) {
    // The size limit is exclusive: 10240 bytes stay whole and 10241 are split. The unit must read
    // exactly "bytes", letter case included.
    EXPECT_FALSE(ShouldSplit("bytes", 10240));
    EXPECT_TRUE(ShouldSplit("bytes", 10241));
    EXPECT_FALSE(ShouldSplit("Bytes", 100000));
    EXPECT_FALSE(ShouldSplit("none", 100000));
    EXPECT_FALSE(ShouldSplit("", 100000));
    EXPECT_FALSE(ShouldSplit("bytes", 0));
}

TEST(RangeSplit, Ranges) {
    struct Case {
        std::int64_t size;
        int connections;
        std::int64_t rangeSize;
        // Ranges are half-open and leave out the first connection's, which runs from 0 to
        // rangeSize. The last one takes the remainder: 10241 / 5 gives 2048, so it spans 8192 to
        // 10241, 2049 bytes.
        std::vector<ByteRange> extra;
    } cases[] = {
        {10241, 5, 2048, {{2048, 4096}, {4096, 6144}, {6144, 8192}, {8192, 10241}}},
        {20001, 2, 10000, {{10000, 20001}}},
        {1000003, 5, 200000, {{200000, 400000}, {400000, 600000}, {600000, 800000}, {800000, 1000003}}},
        {50000, 1, 50000, {}},
        {5368709123LL, 3, 1789569707LL, {{1789569707LL, 3579139414LL}, {3579139414LL, 5368709123LL}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(RangeSizeFor(c.size, c.connections), c.rangeSize);
        const auto extra = ExtraRanges(c.size, c.connections);
        ASSERT_EQ(extra.size(), c.extra.size());
        std::int64_t counted = c.rangeSize;
        for (std::size_t i = 0; i < extra.size(); ++i) {
            EXPECT_EQ(extra[i].start, c.extra[i].start);
            EXPECT_EQ(extra[i].end, c.extra[i].end);
            counted += extra[i].end - extra[i].start;
        }
        EXPECT_EQ(counted, c.size);  // the counts add up to the file
    }
}

TEST(RangeSplit, CombinedState) {
    struct Case {
        std::vector<std::int32_t> states;
        // The result need not be one of the inputs: {7, 2} and {0} both give 1.
        std::int32_t combined;
    } cases[] = {
        {{4, 6, 6}, 1},
        {{6, 3}, 6},
        {{4, 3, 4}, 3},
        {{4, 4, 4}, 4},
        {{2, 1, 1}, 1},
        {{5, 3}, 5},
        {{3}, 3},
        {{0}, 1},
        // A failed connection: failed once nothing else is under way.
        {{7}, 7},
        {{4, 7, 4}, 7},
        {{7, 7}, 7},
        {{4, 7, 1}, 1},
        {{7, 2}, 1},
        {{4, 7, 3}, 3},
        {{6, 7}, 6},
        {{5, 7}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.states));
        EXPECT_EQ(CombinedState(c.states), c.combined);
    }
}

TEST(RangeSplit, Percentages) {
    EXPECT_EQ(CombinedPercentage(std::vector<std::int32_t>{100, 50, 0}), 50);
    // The mean is cut, not rounded: 499 / 5 is 99.8 and gives 99, so 100 waits for the last
    // connection.
    EXPECT_EQ(CombinedPercentage(std::vector<std::int32_t>{100, 100, 100, 100, 99}), 99);
    EXPECT_EQ(CombinedPercentage(std::vector<std::int32_t>{}), 0);
    // Here halves go to the even neighbour: 12.5 gives 12 and 37.5 gives 38. A size of zero or
    // below gives 0 instead of dividing.
    struct Case {
        std::int64_t done, size;
        std::int32_t percent;
    } cases[] = {
        {30000000, 40000000, 75}, {1, 3, 33}, {1, 8, 12}, {3, 8, 38}, {5, 8, 62}, {7, 8, 88},
        {0, 0, 0}, {5, 0, 0}, {5, -1, 0}, {1000, 1000, 100}, {3LL << 32, 4LL << 32, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.size));
        EXPECT_EQ(PercentageOf(c.done, c.size), c.percent);
    }
}
