/*
 * Checks the arithmetic behind a progress cell with tables of worked cases, without creating a
 * window. The steps follow the path of a cell: its text becomes a value from 0 to 100, the value a
 * fill width and a colour, and the cell a bar with a fill inside it. The last test covers which
 * rows of a scrolled list are in view.
 */
#include "listview/ProgressBarGeometry.h"

#include <array>
#include <gtest/gtest.h>

namespace {

using namespace listview;
using platform::Rect;

TEST(ProgressBarGeometryTest, ValuesAndLabelsOfProgressTexts) {
    // The leading number counts and the rest is ignored; text without one gives 0. Halves round to
    // even (56.5 to 56, 57.5 to 58), and the result is held to 0..100, even for "1e999". An
    // exponent without digits is dropped: "1e" is 1.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},     {"50", 50},   {"100", 100}, {"150", 100}, {"-5", 0},    {"abc", 0},
        {"  57", 57}, {"\t8", 8},   {"42 %", 42}, {"12abc", 12}, {"5 7", 5},  {"+7", 7},
        {"57.5", 58}, {"56.5", 56}, {"0.5", 0},   {"1.5", 2},    {"99.9", 100}, {".5e2", 50},
        {"1e2", 100}, {"1e", 1},    {"1e999", 100}, {"-1e999", 0}, {"99999999999999999999", 100},
        {"", 0},      {"-", 0},     {".", 0},     {"%50", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressValue(c.text), c.value) << '"' << c.text << '"';
    // Paired by index with the first six cases above, so the order of those rows matters.
    const char* const labels[] = {"0 %", "50 %", "100 %", "100 %", "0 %", "0 %"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ProgressLabel(ProgressValue(cases[i].text)), labels[i]) << cases[i].text;
}

TEST(ProgressBarGeometryTest, FillWidthsRoundHalvesToEven) {
    // The fill is inside * value / 100: 99 at 50 is 49.5 and gives 50, 97 at 50 is 48.5 and gives
    // 48. A negative inside gives 0.
    const struct {
        int inside, value, fill;
    } cases[] = {
        {100, 45, 45}, {99, 50, 50}, {97, 50, 48}, {100, 0, 0}, {100, 100, 100}, {1, 50, 0},
        {3, 50, 2},    {5, 50, 2},   {7, 50, 4},   {0, 50, 0},  {-3, 50, 0},     {98, 33, 32},
    };
    for (const auto& c : cases) EXPECT_EQ(FillWidth(c.inside, c.value), c.fill) << c.inside << " at " << c.value;
}

TEST(ProgressBarGeometryTest, BarAndFillRectangles) {
    const Rect cell{200, 34, 302, 51};
    // The bar gives up one pixel at the top and one at the bottom, and keeps the full width of the
    // cell.
    const Rect bar = BarRect(cell);
    EXPECT_EQ((std::array{bar.left, bar.top, bar.right, bar.bottom}), (std::array{200, 35, 302, 50}));

    // The frame takes one pixel on each side: 102 - 2 = 100 inside, so 45 runs from 201 to 246.
    const Rect half = ClassicFillRect(bar, 45);  // inside 100
    EXPECT_EQ((std::array{half.left, half.top, half.right, half.bottom}), (std::array{201, 36, 246, 49}));
    const Rect full = ClassicFillRect(bar, 100);
    EXPECT_EQ(full.right, 301);  // the whole inside of the frame
    EXPECT_TRUE(ClassicFillRect(bar, 0).IsEmpty());

    // Two pixels or less: the frame only.
    for (int width : {0, 1, 2}) EXPECT_TRUE(ClassicFillRect(Rect{10, 0, 10 + width, 15}, 100).IsEmpty()) << width;
    EXPECT_FALSE(ClassicFillRect(Rect{10, 0, 13, 15}, 100).IsEmpty());

    // Two pixels go on each side, leaving 202 to 300. The fill of 49 would end at 251; one more
    // pixel off each end makes 203 to 250.
    const Rect chunk = ThemedChunkRect(bar, 50);  // inside 98, fill 49
    EXPECT_EQ((std::array{chunk.left, chunk.top, chunk.right, chunk.bottom}), (std::array{203, 38, 250, 47}));
    EXPECT_TRUE(ThemedChunkRect(Rect{10, 0, 14, 15}, 100).IsEmpty());
}

TEST(ProgressBarGeometryTest, FillColoursByIndentAndValue) {
    // Completion colours apply at indent 0 alone; any other indent here, -1 included, keeps the
    // connection colour at 100.
    const struct {
        int indent, value;
        platform::ColorRef colour;
    } cases[] = {
        {0, 0, PROGRESS_RUNNING},     {0, 99, PROGRESS_RUNNING},    {0, 100, PROGRESS_COMPLETE},
        {1, 0, PROGRESS_CONNECTION},  {1, 50, PROGRESS_CONNECTION}, {1, 100, PROGRESS_CONNECTION},
        {2, 100, PROGRESS_CONNECTION}, {-1, 100, PROGRESS_CONNECTION},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressFillColor(c.indent, c.value), c.colour) << c.indent << "/" << c.value;
    EXPECT_EQ(PROGRESS_RUNNING, platform::Rgb(0, 153, 255));
    EXPECT_EQ(PROGRESS_COMPLETE, platform::Rgb(0, 255, 0));
    EXPECT_EQ(PROGRESS_CONNECTION, platform::Rgb(255, 255, 204));
}

TEST(ProgressBarGeometryTest, VisibleRowsAreOnePageAndOneRowInsideTheList) {
    // end is exclusive: top + perPage + 1, cut to count, but never below first. So 0 + 12 + 1 =
    // 13, while a top of 3 in a list of 2 gives the empty range 3..3.
    const struct {
        int top, perPage, count, first, end;
    } cases[] = {
        {0, 12, 100, 0, 13}, {10, 12, 100, 10, 23}, {95, 12, 100, 95, 100}, {0, 12, 0, 0, 0},
        {0, 0, 5, 0, 1},     {3, 12, 2, 3, 3},
    };
    for (const auto& c : cases) {
        const RowRange r = VisibleRows(c.top, c.perPage, c.count);
        EXPECT_EQ(r.first, c.first) << c.top << "," << c.perPage << "," << c.count;
        EXPECT_EQ(r.end, c.end) << c.top << "," << c.perPage << "," << c.count;
    }
}

}  // namespace
