/*
 * Plain data for one report column, with zero width until set.
 */
#pragma once

#include <string>

namespace listview {

enum class ColumnAlign { Left, Right, Centre };

struct ListColumn {
    std::string header;
    ColumnAlign align = ColumnAlign::Left;
    int width = 0;  // pixels
};

}  // namespace listview
