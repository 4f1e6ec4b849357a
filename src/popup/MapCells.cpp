/*
 * Turns a connection's byte range and percentage into runs of map cells and writes them into a
 * fixed array. ConnectionSegmentRuns does the arithmetic and Fill cuts each run to the map. Later
 * runs overwrite earlier ones, so the order of drawing decides what shows.
 */
#include "popup/MapCells.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace popup {

bool RoundHalfEven(double x, std::int32_t& result) {
    if (!std::isfinite(x)) return false;
    double whole = std::floor(x);
    const double fraction = x - whole;
    // 2.5 stays at 2 and 3.5 goes up to 4; -2.5 has the odd floor -3 and becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    // Must come before the cast, which is undefined for a value outside the range.
    if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max())
        return false;
    result = static_cast<std::int32_t>(whole);
    return true;
}

SegmentRuns ConnectionSegmentRuns(std::int64_t start, std::int64_t end, std::int32_t percentage, std::int64_t size) {
    SegmentRuns out;
    if (size == 0) return out;
    const double cells = CellCount;
    std::int32_t first = 0;
    std::int32_t past = 0;
    std::int32_t done = 0;
    // The same order of operations as the cell formula, so halves fall alike.
    if (!RoundHalfEven(cells * (static_cast<double>(start) * 100.0 / static_cast<double>(size)) / 100.0, first))
        return out;
    if (!RoundHalfEven(cells * (static_cast<double>(end) * 100.0 / static_cast<double>(size)) / 100.0, past))
        return out;
    const double span = static_cast<double>(past) - static_cast<double>(first);
    if (!RoundHalfEven(static_cast<double>(percentage) * span / 100.0, done)) return out;
    // With size 1000, range 250 to 500 and 40 percent, first is 180, past is 360 and done is 72:
    // cells 180 to 251 are done and 252 is the head. At 100 percent done equals the span, so no
    // head is added.
    out.runs[out.count++] = {first, done, MapTile::Done};
    if (done < span) out.runs[out.count++] = {first + done, 1, MapTile::Head};
    return out;
}

void MapCells::Fill(const TileRun& run) {
    const std::int64_t from = std::max<std::int64_t>(run.first, 0);
    // Added in 64 bits, so a run near the 32-bit limit cannot overflow before it is cut.
    const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(run.first) + run.count, CellCount);
    for (std::int64_t cell = from; cell < to; ++cell) cells_[static_cast<std::size_t>(cell)] = run.tile;
}

void MapCells::DrawConnectionSegment(std::int64_t start, std::int64_t end, std::int32_t percentage,
                                     std::int64_t size) {
    const SegmentRuns segment = ConnectionSegmentRuns(start, end, percentage, size);
    for (int i = 0; i < segment.count; ++i) Fill(segment.runs[static_cast<std::size_t>(i)]);
}

}  // namespace popup
