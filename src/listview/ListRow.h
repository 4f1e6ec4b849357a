#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "listview/ListMessages.h"

namespace listview {

// The row's text and sub-items 1 to 7, numbered as the list messages number them.
inline constexpr int LIST_TEXTS = 8;

struct ListRow {
    std::string key;                          // empty for rows without one
    std::array<std::string, LIST_TEXTS> texts;  // [0] the row's text
    std::int32_t smallIcon = -1;              // 0-based image of the small image list, -1 none
    std::uint32_t state = 0;                  // LVIS_ bits and the state image in bits 12 up
    std::int32_t indent = 0;
    std::string shownState;                   // the state last written into the row
    std::intptr_t param = 0;

    int StateImage() const { return static_cast<int>(state >> STATE_IMAGE_SHIFT); }
    bool Selected() const { return (state & LVIS_SELECTED) != 0; }
    bool Focused() const { return (state & LVIS_FOCUSED) != 0; }
};

}  // namespace listview
