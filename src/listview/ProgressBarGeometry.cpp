/*
 * Works out the numbers behind a progress bar in a list cell: the value read from the text, the
 * rectangles, colour and label, and the range of rows to draw. The functions keep no state.
 * ProgressValue yields a whole number from 0 to 100, which FillWidth scales to pixels for both
 * fill shapes.
 */
#include "listview/ProgressBarGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace listview {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the number at the start of s; 0 when there is none.
std::size_t NumberLength(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t digitsFrom = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    std::size_t digits = i - digitsFrom;
    if (i < s.size() && s[i] == '.') {
        const std::size_t fractionFrom = ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        digits += i - fractionFrom;
    }
    // Digits on either side of the point count, so "5." and ".5" are numbers while "-" and "." are
    // not.
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is taken only when a digit follows: "5e1" has length 3, but "50e" ends
        // after the 50.
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

}  // namespace

platform::Rect BarRect(const platform::Rect& cell) { return {cell.left, cell.top + 1, cell.right, cell.bottom - 1}; }

// Reads the leading number and ignores what follows it. With the default rounding mode halves go
// to the even neighbour, so "42.5 %" gives 42 and "43.5 %" gives 44.
std::int32_t ProgressValue(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    const std::size_t length = NumberLength(text);
    if (length == 0) return 0;
    // from_chars takes no leading '+'.
    std::string_view number = text.substr(0, length);
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) value = number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    else if (error != std::errc()) return 0;
    // Held before it is made whole, so that no text can overflow the integer.
    return static_cast<std::int32_t>(std::nearbyint(std::clamp(value, 0.0, 100.0)));
}

std::int32_t FillWidth(std::int32_t w, std::int32_t value) {
    if (w <= 0) return 0;
    // Multiplied in 64 bits, as a wide bar times the value could overflow 32.
    const std::int64_t product = static_cast<std::int64_t>(w) * value;
    std::int64_t fill = product / 100;
    const std::int64_t rest = product % 100;
    // Rounds halves to even without floating point: width 50 at 25 is 12.5 and stays 12, at 27 it
    // is 13.5 and becomes 14.
    if (rest > 50 || (rest == 50 && fill % 2 != 0)) ++fill;
    return static_cast<std::int32_t>(fill);
}

platform::Rect ClassicFillRect(const platform::Rect& bar, std::int32_t value) {
    // One pixel on each side stays outside the fill: a bar from 0 to 102 at 50 is filled from 1 to
    // 51.
    const std::int32_t fill = FillWidth(bar.right - bar.left - 2, value);
    if (fill <= 0) return {};
    return {bar.left + 1, bar.top + 1, bar.left + fill + 1, bar.bottom - 1};
}

platform::Rect ThemedChunkRect(const platform::Rect& bar, std::int32_t value) {
    const std::int32_t w = bar.right - bar.left - 4;
    if (w <= 0) return {};
    const std::int32_t fill = FillWidth(w, value);
    return {bar.left + 3, bar.top + 3, bar.left + fill + 1, bar.bottom - 3};
}

platform::ColorRef ProgressFillColor(std::int32_t indent, std::int32_t value) {
    // A non-zero indent decides the colour whatever the value is.
    if (indent != 0) return PROGRESS_CONNECTION;
    return value == 100 ? PROGRESS_COMPLETE : PROGRESS_RUNNING;
}

std::string ProgressLabel(std::int32_t value) { return std::to_string(value) + " %"; }

RowRange VisibleRows(std::int32_t topIndex, std::int32_t countPerPage, std::int32_t itemCount) {
    const std::int32_t first = std::max(topIndex, 0);
    // One row beyond the full page covers a partly visible last row: top 5 with 12 to a page ends
    // before 18. The sum is 64-bit so that it cannot overflow, and a top past the last row gives
    // an empty range.
    const std::int64_t past = static_cast<std::int64_t>(first) + std::max(countPerPage, 0) + 1;
    const auto end = static_cast<std::int32_t>(std::min<std::int64_t>(past, std::max(itemCount, 0)));
    return {first, std::max(first, end)};
}

}  // namespace listview
