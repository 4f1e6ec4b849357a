// Geometry and scrolling: where rows, cells and the parts of column 0 sit in
// the viewport, hit tests, the row height, and the scroll bars that give the
// store its top row and page size.
#include "listview/qt/QtListView.h"

#include <QCursor>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

#include "listview/qt/QtListViewShared.h"
#include "platform/qt/ImageList.h"

namespace listview::qt {

using list_view::kDefaultImageSize;

platform::qt::ImageList* QtListView::ImageListOf(int kind) const {
    return platform::qt::ImageList::FromHandle(store_.ImageList(kind));
}

// No handle means no room in column 0. A handle without an image list behind it still gets a
// square of kDefaultImageSize.
QSize QtListView::ImageSizeOf(int kind) const {
    if (store_.ImageList(kind) == 0) return {0, 0};
    const platform::qt::ImageList* list = ImageListOf(kind);
    return list != nullptr ? list->ImageSize() : QSize(kDefaultImageSize, kDefaultImageSize);
}

// Offsets are from the column's left edge. With indent 2 and both lists 16 wide, the state image
// starts at 32, the icon at 48 and the label at 64. Without a small image list the indent still
// steps by kDefaultImageSize, but the icon takes no width. A missing row or negative indent counts
// as 0.
QtListView::FirstColumn QtListView::FirstColumnParts(int row) const {
    const ListRow* r = store_.Row(row);
    const int small = ImageSizeOf(LVSIL_SMALL).width();
    const int levelWidth = small > 0 ? small : kDefaultImageSize;
    FirstColumn parts{};
    parts.stateLeft = (r != nullptr && r->indent > 0 ? r->indent : 0) * levelWidth;
    parts.iconLeft = parts.stateLeft + ImageSizeOf(LVSIL_STATE).width();
    parts.labelLeft = parts.iconLeft + small;
    return parts;
}

// With widths 100 and 50 and a scroll of 30, column 1 starts at 70 and column 2, the right end, at
// 120.
int QtListView::ColumnLeft(int column) const {
    int left = -horizontalScrollBar()->value();
    for (int c = 0; c < column && c < store_.ColumnCount(); ++c) left += store_.Column(c)->width;
    return left;
}

// Adding the scroll value back cancels the one ColumnLeft subtracts: 120 + 30 gives 150 in the
// example above.
int QtListView::TotalWidth() const { return ColumnLeft(store_.ColumnCount()) + horizontalScrollBar()->value(); }

bool QtListView::FullRowSelect() const { return (store_.ExtendedStyle() & LVS_EX_FULLROWSELECT) != 0; }

// The vertical bar's value is the top row's index, so with top row 10 and height 17, row 12 starts
// at 34. Rows above the top get negative positions.
QRect QtListView::RowRect(int row) const {
    const int top = (row - verticalScrollBar()->value()) * rowHeight_;
    return {ColumnLeft(0), top, TotalWidth(), rowHeight_};
}

QRect QtListView::CellRect(int row, int column) const {
    const int top = (row - verticalScrollBar()->value()) * rowHeight_;
    const int left = ColumnLeft(column);
    return {left, top, ColumnLeft(column + 1) - left, rowHeight_};
}

QRect QtListView::StateImageRect(int row) const {
    const QSize size = ImageSizeOf(LVSIL_STATE);
    const QRect band = RowRect(row);
    const FirstColumn parts = FirstColumnParts(row);
    return {band.left() + parts.stateLeft, band.top() + (rowHeight_ - size.height()) / 2, size.width(), size.height()};
}

QRect QtListView::SmallIconRect(int row) const {
    const QSize size = ImageSizeOf(LVSIL_SMALL);
    const QRect band = RowRect(row);
    const FirstColumn parts = FirstColumnParts(row);
    return {band.left() + parts.iconLeft, band.top() + (rowHeight_ - size.height()) / 2, size.width(), size.height()};
}

QRect QtListView::LabelRect(int row) const {
    QRect cell = CellRect(row, 0);
    // QRect::right() is the last pixel inside, so the limit is one past it. In a column 40 wide at
    // 0, a label offset of 64 becomes 40 and the label's width 0, never negative.
    cell.setLeft(std::min(cell.left() + FirstColumnParts(row).labelLeft, cell.right() + 1));
    return cell;
}

QPoint QtListView::CursorPosition() const { return viewport()->mapFromGlobal(QCursor::pos()); }

std::int32_t QtListView::HitTest(HitTestRecord& record) const {
    // Filled in for a miss first, so each early return leaves a valid record.
    record.flags = LVHT_NOWHERE;
    record.item = -1;
    record.subItem = 0;
    // Integer division rounds toward zero, so a y of -5 would otherwise count as the top row.
    if (record.y < 0 || record.x < 0) return -1;
    const int row = verticalScrollBar()->value() + record.y / rowHeight_;
    if (row >= store_.RowCount()) return -1;
    for (int c = 0; c < store_.ColumnCount(); ++c) {
        // Half-open ranges: a border pixel belongs to the column on its right, and a column of
        // width 0 is never hit.
        if (record.x < ColumnLeft(c) || record.x >= ColumnLeft(c + 1)) continue;
        std::uint32_t flags = LVHT_ONITEMLABEL;
        if (c == 0) {
            const FirstColumn parts = FirstColumnParts(row);
            const int x = record.x - ColumnLeft(0);
            // The indent left of the state image is reported as label.
            if (x >= parts.stateLeft && x < parts.iconLeft)
                flags = LVHT_ONITEMSTATEICON;
            else if (x >= parts.iconLeft && x < parts.labelLeft)
                flags = LVHT_ONITEMICON;
        }
        record.flags = flags;
        record.item = row;
        record.subItem = c;
        return row;
    }
    return -1;
}

bool QtListView::SubItemRect(std::int32_t row, std::int32_t subItem, std::int32_t part, ListRect& rect) const {
    if (row < 0 || row >= store_.RowCount() || subItem < 0 || subItem >= store_.ColumnCount()) return false;
    if (part != LVIR_BOUNDS && part != LVIR_ICON && part != LVIR_LABEL) return false;
    QRect r = CellRect(row, subItem);
    if (subItem == 0) {
        // Bounds of column 0 mean the whole row. The icon part runs up to the label, and its
        // corner points are inclusive, hence the -1: from 48 to 63 for a label at 64.
        if (part == LVIR_BOUNDS)
            r = RowRect(row);
        else if (part == LVIR_ICON)
            r = QRect(QPoint(SmallIconRect(row).left(), r.top()), QPoint(LabelRect(row).left() - 1, r.bottom()));
        else
            r = LabelRect(row);
    } else if (part == LVIR_ICON) {
        r.setWidth(0);  // sub-items carry no icon
    }
    // right and bottom are one past the last pixel, unlike QRect's own.
    rect.left = r.left();
    rect.top = r.top();
    rect.right = r.left() + r.width();
    rect.bottom = r.top() + r.height();
    return true;
}

// A partly visible last row does not count, so the result can be 0.
int QtListView::FullRowsPerPage() const { return std::max(0, viewport()->height() / rowHeight_); }

// Takes the taller of text and images: a font height of 15 and images of 20 give max(17, 21) = 21.
void QtListView::UpdateMetrics() {
    const int images = std::max({ImageSizeOf(LVSIL_SMALL).height(), ImageSizeOf(LVSIL_STATE).height(), kDefaultImageSize});
    rowHeight_ = std::max(fontMetrics().height() + 2, images + 1);
}

void QtListView::UpdateScrollBars() {
    const int page = FullRowsPerPage();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(std::max(1, page));
    // The last top row still fills the page: 100 rows with 10 per page give 90.
    vertical->setRange(0, std::max(0, store_.RowCount() - std::max(1, page)));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(std::max(1, viewport()->width()));
    horizontal->setRange(0, std::max(0, TotalWidth() - viewport()->width()));
    header_->setOffset(horizontal->value());
    // The store gets the true page, even 0, and the top row only after setRange may have lowered
    // it.
    store_.SetCountPerPage(page);
    store_.SetTopIndex(vertical->value());
}

void QtListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Sets the viewport's margins, so it must precede the scroll bars, which measure the viewport.
    UpdateHeaderGeometry();
    UpdateScrollBars();
}

// The distances are ignored: everything is repainted from the bars' new values.
void QtListView::scrollContentsBy(int, int) {
    store_.SetTopIndex(verticalScrollBar()->value());
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

}  // namespace listview::qt
