// Where the parts of the rows are on screen: what the view that renders a
// list knows and the list's hit test and sub-item rectangles ask for.
#pragma once

#include <cstdint>

#include "listview/ListMessages.h"

namespace listview {

class ListGeometry {
public:
    virtual ~ListGeometry() = default;

    // Fills the record's flags, item and sub-item from its point; returns the
    // row hit, or -1 (flags LVHT_NOWHERE).
    virtual std::int32_t HitTest(HitTestRecord& record) const = 0;

    // The rectangle of one part (LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL) of a
    // cell in client pixels; false for a row, sub-item or part out of range.
    virtual bool SubItemRect(std::int32_t row, std::int32_t subItem, std::int32_t part, ListRect& rect) const = 0;
};

}  // namespace listview
