// The geometry of the popup's file map: 720 cells of 8 x 10 pixels, built side
// by side in one strip and shown folded into 18 rows of 40 cells (a box of
// 320 x 180 pixels). The tile picture holds the four cell pictures side by side.
#pragma once

#include <cstdint>

namespace popup {

enum class MapTile : std::uint8_t { Done = 0, Spare = 1, Head = 2, Empty = 3 };

inline constexpr int TileWidth = 8;
inline constexpr int TileHeight = 10;
inline constexpr int TileCount = 4;
inline constexpr int CellCount = 720;
inline constexpr int StripWidth = CellCount * TileWidth;  // 5760
inline constexpr int MapWidth = 320;                      // the box's inner width
inline constexpr int MapRows = 18;
inline constexpr int MapHeight = MapRows * TileHeight;    // 180
inline constexpr int CellsPerRow = MapWidth / TileWidth;  // 40

constexpr int TileSourceX(MapTile tile) { return TileWidth * static_cast<int>(tile); }

// Row r of the map is the strip's piece from x = MapWidth * r, shown at y = 10 * r.
constexpr int FoldSourceX(int row) { return MapWidth * row; }
constexpr int FoldDestY(int row) { return TileHeight * row; }

// Where cell c lands in the folded map (its top-left pixel).
constexpr int CellMapX(int cell) { return (cell % CellsPerRow) * TileWidth; }
constexpr int CellMapY(int cell) { return (cell / CellsPerRow) * TileHeight; }

}  // namespace popup
