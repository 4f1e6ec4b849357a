// The file map of a download as tile kinds, one per cell: empty, then each
// connection's range drawn over it in order (its done cells, then the cell it
// is writing). Fixed size, no allocation: rebuilt twice a second.
#pragma once

#include <array>
#include <cstdint>

#include "popup/MapLayout.h"

namespace popup {

// Cells [first, first + count) in one tile; count may be 0 or less (nothing),
// and the run may reach outside the map (only the part inside is drawn).
struct TileRun {
    int first = 0;
    int count = 0;
    MapTile tile = MapTile::Empty;
};

// What one connection draws: its done run, then its head cell. Nothing
// (count 0) when size is 0 or a cell number cannot be made (not finite, not
// a 32-bit integer).
struct SegmentRuns {
    std::array<TileRun, 2> runs{};
    int count = 0;
};

SegmentRuns ConnectionSegmentRuns(std::int64_t start, std::int64_t end, std::int32_t percentage, std::int64_t size);

// Halves go to the even neighbour; false when x is not finite or its
// rounding lies outside the 32-bit range.
bool RoundHalfEven(double x, std::int32_t& result);

class MapCells {
public:
    MapCells() { Clear(); }

    void Clear() { cells_.fill(MapTile::Empty); }
    void Fill(const TileRun& run);
    void DrawConnectionSegment(std::int64_t start, std::int64_t end, std::int32_t percentage, std::int64_t size);

    MapTile operator[](int cell) const { return cells_[static_cast<std::size_t>(cell)]; }
    const std::array<MapTile, CellCount>& Cells() const { return cells_; }

private:
    std::array<MapTile, CellCount> cells_;
};

}  // namespace popup
