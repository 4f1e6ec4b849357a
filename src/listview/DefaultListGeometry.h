// The layout a list has when no view renders it: report rows of a fixed
// height from the top of the client area, columns side by side at their
// widths, and in column 0 the indent, the state image, the small icon and the
// label, in that order. The state image and the icon take room only while the
// list has the matching image list, as report lists do.
#pragma once

#include "listview/ListGeometry.h"

namespace listview {

class ListRowStore;

class DefaultListGeometry final : public ListGeometry {
public:
    static constexpr int ROW_HEIGHT = 17;
    static constexpr int IMAGE_WIDTH = 16;  // state image, small icon and one indent level
    static constexpr int CLIENT_HEIGHT = 217;
    static constexpr int COUNT_PER_PAGE = CLIENT_HEIGHT / ROW_HEIGHT;

    explicit DefaultListGeometry(const ListRowStore& store) : store_(store) {}

    std::int32_t HitTest(HitTestRecord& record) const override;
    bool SubItemRect(std::int32_t row, std::int32_t subItem, std::int32_t part, ListRect& rect) const override;

private:
    // Column 0's parts from its left edge: where the state image, the icon and the label begin.
    struct FirstColumn {
        int stateLeft, iconLeft, labelLeft;
    };
    FirstColumn FirstColumnParts(std::int32_t row) const;
    int ColumnLeft(int column) const;

    const ListRowStore& store_;
};

}  // namespace listview
