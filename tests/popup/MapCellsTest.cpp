/*
 * Checks how byte ranges of a file become runs of cells on a 720-cell map, and how that strip
 * folds into rows. A segment yields a run of done cells and, unless it is finished, one head cell
 * after them. Most expectations compare the whole map as a string of letters built from run
 * lengths; the rounding cases read the runs themselves.
 */
#include "popup/MapCells.h"

#include <gtest/gtest.h>

#include <string>

namespace popup {
namespace {

// One letter a cell: d done, h head, . empty, s spare.
std::string Picture(const MapCells& map) {
    // The tile's numeric value indexes this string, so the letters must keep the enum's order: 0
    // is d, 1 is s, 2 is h, 3 is the dot.
    std::string out;
    for (MapTile tile : map.Cells()) out += "dsh."[static_cast<int>(tile)];
    return out;
}

std::string Runs(const std::initializer_list<std::pair<int, char>>& runs) {
    std::string out;
    for (const auto& [count, letter] : runs) out.append(static_cast<std::size_t>(count), letter);
    return out;
}

TEST(MapCells, OneConnectionAtAQuarter) {
    MapCells map;
    // 720 x 25 / 100 = 180 done cells, the head on cell 180, and 720 - 181 = 539 empty.
    map.DrawConnectionSegment(0, 4000, 25, 4000);
    EXPECT_EQ(Picture(map), Runs({{180, 'd'}, {1, 'h'}, {539, '.'}}));
}

TEST(MapCells, TenConnectionsHalfDone) {
    const std::int64_t size = 1000003;
    const std::int64_t range = size / 10;
    MapCells map;
    for (int i = 0; i < 10; ++i) {
        const std::int64_t start = range * i;
        // 1000003 / 10 drops 3 bytes, and the last range takes them. Each range still rounds to 72
        // cells: 36 done, 1 head, 35 empty.
        const std::int64_t end = i == 9 ? size : start + range;
        map.DrawConnectionSegment(start, end, 50, size);
    }
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += Runs({{36, 'd'}, {1, 'h'}, {35, '.'}});
    EXPECT_EQ(Picture(map), expected);
}

TEST(MapCells, FinishedRangeHasNoHead) {
    MapCells map;
    map.DrawConnectionSegment(0, 500, 100, 1000);
    // At 0 percent there is still a head, on the range's first cell, 360.
    map.DrawConnectionSegment(500, 1000, 0, 1000);
    EXPECT_EQ(Picture(map), Runs({{360, 'd'}, {1, 'h'}, {359, '.'}}));
}

TEST(MapCells, LaterSegmentsDrawOverEarlierOnes) {
    // A first connection before the split still claims the whole file.
    MapCells map;
    // This paints 72 done cells and a head on cell 72; the next segment must cover that head.
    map.DrawConnectionSegment(0, 1000, 10, 1000);
    map.DrawConnectionSegment(0, 500, 100, 1000);
    EXPECT_EQ(Picture(map), Runs({{360, 'd'}, {360, '.'}}));
}

TEST(MapCells, SegmentsThatCannotBeComputedDrawNothing) {
    struct Case {
        const char* what;
        std::int64_t start, end;
        std::int32_t percentage;
        std::int64_t size;
    };
    const Case cases[] = {
        {"size 0", 0, 1000, 50, 0},
        {"size 0, empty range", 0, 0, 0, 0},
        {"cell beyond 32 bits", 0, INT64_MAX, 50, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A count of 0 is how the calculation refuses its input, and drawing must then leave the
        // map untouched.
        EXPECT_EQ(ConnectionSegmentRuns(c.start, c.end, c.percentage, c.size).count, 0);
        MapCells map;
        map.DrawConnectionSegment(c.start, c.end, c.percentage, c.size);
        EXPECT_EQ(Picture(map), std::string(720, '.'));
    }
}

TEST(MapCells, RunsOutsideTheMapAreClipped) {
    MapCells map;
    // The first cell would be 720 x 2000 / 2000 = 720, one past the last cell, 719.
    map.DrawConnectionSegment(2000, 3000, 50, 2000);  // a range past the end of the file
    EXPECT_EQ(Picture(map), std::string(720, '.'));
    // The head would fall on cell 720, so it is clipped and no h shows.
    map.DrawConnectionSegment(1000, 3000, 50, 2000);  // cells 360..1080, done up to 720
    EXPECT_EQ(Picture(map), Runs({{360, '.'}, {360, 'd'}}));
}

TEST(MapCells, CellsRoundHalvesToEven) {
    struct Case {
        std::int64_t start, end;
        std::int32_t percentage;
        std::int64_t size;
        int first, done;
        bool head;
    };
    // 720 x 1/1440 = 0.5 -> 0; 720 x 3/1440 = 1.5 -> 2; 720 x 5/1440 = 2.5 -> 2.
    // done = 50 x 5 / 100 = 2.5 -> 2; 50 x 7 / 100 = 3.5 -> 4.
    const Case cases[] = {
        {1, 1440, 0, 1440, 0, 0, true},
        {3, 1440, 0, 1440, 2, 0, true},
        {5, 1440, 0, 1440, 2, 0, true},
        {0, 10, 50, 1440, 0, 2, true},   // past = 5
        {0, 14, 50, 1440, 0, 4, true},   // past = 7
        {0, 1440, 100, 1440, 0, 720, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.percentage);
        const SegmentRuns runs = ConnectionSegmentRuns(c.start, c.end, c.percentage, c.size);
        // An assertion, because runs[1] is only meaningful when there are two runs.
        ASSERT_EQ(runs.count, c.head ? 2 : 1);
        EXPECT_EQ(runs.runs[0].first, c.first);
        EXPECT_EQ(runs.runs[0].count, c.done);
        EXPECT_EQ(runs.runs[0].tile, MapTile::Done);
        if (c.head) {
            EXPECT_EQ(runs.runs[1].first, c.first + c.done);
            EXPECT_EQ(runs.runs[1].count, 1);
            EXPECT_EQ(runs.runs[1].tile, MapTile::Head);
        }
    }
}

TEST(MapLayout, FoldingPutsFortyCellsInEachOfEighteenRows) {
    EXPECT_EQ(CellsPerRow * MapRows, CellCount);
    // The last row's source ends exactly where the strip does, so no row reads beyond it.
    EXPECT_EQ(FoldSourceX(17) + MapWidth, StripWidth);
    // Cell 41 is 1 x 40 + 1: second column, second row, at 8 x 10 pixels a cell. Cell 719 is 17 x
    // 40 + 39, giving 39 x 8 = 312 and 17 x 10 = 170.
    EXPECT_EQ(CellMapX(41), 8);
    EXPECT_EQ(CellMapY(41), 10);
    EXPECT_EQ(CellMapX(719), 312);
    EXPECT_EQ(CellMapY(719), 170);
}

}  // namespace
}  // namespace popup
