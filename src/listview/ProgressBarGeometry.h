// What a progress bar in a list cell looks like, without a window: where it
// sits, what the cell's text means, how far it is filled and in what colour.
// The painter (cListViewProgress) draws from these; tests read them directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Paint.h"
#include "platform/SystemColors.h"

namespace listview {

inline constexpr platform::ColorRef PROGRESS_RUNNING = platform::Rgb(0, 153, 255);
inline constexpr platform::ColorRef PROGRESS_COMPLETE = platform::Rgb(0, 255, 0);
inline constexpr platform::ColorRef PROGRESS_CONNECTION = platform::Rgb(255, 255, 204);

// The cell less one pixel at the top and one at the bottom.
platform::Rect BarRect(const platform::Rect& cell);

// The number the text starts with (blanks skipped; a sign, digits, a
// fraction and an exponent read), to the nearest integer with halves to the
// even neighbour, held to 0..100. 0 when the text starts with no number.
std::int32_t ProgressValue(std::string_view text);

// round(w * value / 100), halves to even; 0 when w is 0 or less.
std::int32_t FillWidth(std::int32_t w, std::int32_t value);

// A classic bar's filled part inside its one-pixel frame; empty when the
// bar is too narrow to have an inside (2 pixels or less) or value is 0.
platform::Rect ClassicFillRect(const platform::Rect& bar, std::int32_t value);
// A themed bar's chunk, 3 pixels in from the bar's edges and as wide as the
// fill less 2; empty when the bar has no inside (4 pixels or less).
platform::Rect ThemedChunkRect(const platform::Rect& bar, std::int32_t value);

// Pale yellow on connection rows (indent not 0), else green at 100 and blue below.
platform::ColorRef ProgressFillColor(std::int32_t indent, std::int32_t value);

// "45 %": short enough to stay in the string's own storage.
std::string ProgressLabel(std::int32_t value);

// The rows a paint visits: the top row to one past the page, inside the list.
struct RowRange {
    std::int32_t first = 0;
    std::int32_t end = 0;  // exclusive
};
RowRange VisibleRows(std::int32_t topIndex, std::int32_t countPerPage, std::int32_t itemCount);

}  // namespace listview
