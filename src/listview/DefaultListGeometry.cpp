/*
 * Translates between points and the rows, columns and cell parts of a list, in both directions.
 * Hit testing and rectangles use the same column sums and the same split of the first column, so a
 * point inside an icon's rectangle also hits that icon. Widths, scroll position and image lists
 * are read from the store at each call, and nothing is cached.
 */
#include "listview/DefaultListGeometry.h"

#include "listview/ListRowStore.h"

namespace listview {

// An image list that is not set takes no width, so the next part starts at the same place. With
// both lists and indent 1, the state, icon and label start at one, two and three image widths.
DefaultListGeometry::FirstColumn DefaultListGeometry::FirstColumnParts(std::int32_t row) const {
    const ListRow* r = store_.Row(row);
    const int indent = r != nullptr && r->indent > 0 ? r->indent : 0;
    FirstColumn parts{};
    parts.stateLeft = indent * IMAGE_WIDTH;
    parts.iconLeft = parts.stateLeft + (store_.ImageList(LVSIL_STATE) != 0 ? IMAGE_WIDTH : 0);
    parts.labelLeft = parts.iconLeft + (store_.ImageList(LVSIL_SMALL) != 0 ? IMAGE_WIDTH : 0);
    return parts;
}

// Passing the column count gives the full width of the row.
int DefaultListGeometry::ColumnLeft(int column) const {
    int left = 0;
    for (int c = 0; c < column; ++c) left += store_.Column(c)->width;
    return left;
}

std::int32_t DefaultListGeometry::HitTest(HitTestRecord& record) const {
    // Filled in as a miss first, so each early return leaves a complete record.
    record.flags = LVHT_NOWHERE;
    record.item = -1;
    record.subItem = 0;
    if (record.x < 0 || record.y < 0) return -1;
    const std::int32_t row = store_.TopIndex() + record.y / ROW_HEIGHT;
    if (row >= store_.RowCount()) return -1;

    int left = 0;
    for (int c = 0; c < store_.ColumnCount(); ++c) {
        const int width = store_.Column(c)->width;
        // The first column whose right edge lies beyond x wins; one of zero width is never hit.
        if (record.x < left + width) {
            // A point in the indent, left of the state image, stays a label hit.
            std::uint32_t flags = LVHT_ONITEMLABEL;
            if (c == 0) {
                const FirstColumn parts = FirstColumnParts(row);
                if (record.x >= parts.stateLeft && record.x < parts.iconLeft) {
                    flags = LVHT_ONITEMSTATEICON;
                } else if (record.x >= parts.iconLeft && record.x < parts.labelLeft) {
                    flags = LVHT_ONITEMICON;
                }
            }
            record.flags = flags;
            record.item = row;
            record.subItem = c;
            return row;
        }
        left += width;
    }
    return -1;
}

bool DefaultListGeometry::SubItemRect(std::int32_t row, std::int32_t subItem, std::int32_t part,
                                      ListRect& rect) const {
    // On false, rect is left as the caller had it.
    if (row < 0 || row >= store_.RowCount() || subItem < 0 || subItem >= store_.ColumnCount()) return false;
    if (part != LVIR_BOUNDS && part != LVIR_ICON && part != LVIR_LABEL) return false;

    const int left = ColumnLeft(subItem);
    const int right = left + store_.Column(subItem)->width;
    // Rows scrolled off above the top get a negative top.
    rect.top = (row - store_.TopIndex()) * ROW_HEIGHT;
    rect.bottom = rect.top + ROW_HEIGHT;
    rect.left = left;
    rect.right = right;
    if (subItem == 0) {
        const FirstColumn parts = FirstColumnParts(row);
        if (part == LVIR_BOUNDS) {
            rect.right = ColumnLeft(store_.ColumnCount());  // the whole row, as for item 0
        } else if (part == LVIR_ICON) {
            // Without small images both edges meet and the rectangle is empty.
            rect.left = left + parts.iconLeft;
            rect.right = left + parts.labelLeft;
        } else {
            rect.left = left + parts.labelLeft;
        }
    } else if (part == LVIR_ICON) {
        rect.right = rect.left;  // sub-items carry no icon
    }
    return true;
}

}  // namespace listview
