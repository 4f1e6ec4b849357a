// The list control (report view) without its pixels: rows, columns, image
// lists, styles and the scroll position, behind a window of our layer that
// answers the list messages (ListMessages.h). The main window uses the object
// model below; modLVState and the progress painter send messages; a view
// renders the rows, tells the store its geometry, top row and page size, and
// listens for changes. Rows are numbered from 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listview/DefaultListGeometry.h"
#include "listview/ListColumn.h"
#include "listview/ListGeometry.h"
#include "listview/ListMessages.h"
#include "listview/ListRow.h"
#include "listview/ListStoreObserver.h"
#include "platform/Window.h"

namespace listview {

class ListRowStore {
public:
    static constexpr std::string_view WINDOW_CLASS = "ParvelioListView";

    explicit ListRowStore(std::string_view windowName = "ListView1");
    ~ListRowStore();  // destroys the window
    ListRowStore(const ListRowStore&) = delete;
    ListRowStore& operator=(const ListRowStore&) = delete;

    // 0 once the window has been destroyed.
    platform::WindowHandle hWnd() const { return hwnd_; }

    // Columns.
    int AddColumn(std::string header, ColumnAlign align, int width);
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const ListColumn* Column(int column) const;
    bool SetColumnWidth(int column, int width);

    // Rows. A non-empty key names one row only: a second row with the same
    // key is refused (-1, false).
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int AddRow(std::string key, std::string text, std::int32_t smallIcon = -1);  // its position
    bool InsertRow(int position, std::string key, std::string text, std::int32_t smallIcon = -1);
    bool RemoveRow(int position);
    void Clear();
    const ListRow* Row(int position) const;  // nullptr out of range
    int FindKey(std::string_view key) const;  // -1 when absent or empty
    std::vector<std::string> Keys() const;

    // Row fields; each false for a row (or sub-item) out of range.
    std::string Text(int row, int subItem = 0) const;
    bool SetText(int row, int subItem, std::string_view text);
    bool SetSmallIcon(int row, std::int32_t image);
    bool SetStateImage(int row, int image);
    bool SetIndent(int row, std::int32_t indent);
    bool SetShownState(int row, std::string_view shownState);
    bool SetParam(int row, std::intptr_t param);
    // state = (state & ~mask) | (newState & mask); row -1 changes every row.
    // Focus belongs to one row at a time.
    bool SetState(int row, std::uint32_t newState, std::uint32_t mask);

    // Selection as a click makes it: this row selected and focused, no other
    // selected; -1 clears the selection.
    void SelectRow(int row);
    int SelectedRow() const;  // the first selected row, or -1
    int FocusedRow() const;

    // Image lists by kind (LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE).
    ImageListHandle ImageList(int kind) const;
    ImageListHandle SetImageList(int kind, ImageListHandle imageList);  // the previous one

    std::uint32_t ExtendedStyle() const { return extendedStyle_; }
    std::uint32_t SetExtendedStyle(std::uint32_t mask, std::uint32_t style);  // the previous style; mask 0 is all

    // The scroll position as the rendering view sees it.
    int TopIndex() const { return topIndex_; }
    void SetTopIndex(int row) { topIndex_ = row < 0 ? 0 : row; }
    int CountPerPage() const { return countPerPage_; }
    void SetCountPerPage(int rows) { countPerPage_ = rows < 0 ? 0 : rows; }
    bool EnsureVisible(int row);

    // The view's geometry (non-owning; nullptr restores the default one).
    void SetGeometry(const ListGeometry* geometry) { geometry_ = geometry; }
    const ListGeometry& Geometry() const { return geometry_ != nullptr ? *geometry_ : defaultGeometry_; }

    // One observer (non-owning; nullptr for none); it must detach before it goes.
    void SetObserver(ListStoreObserver* observer) { observer_ = observer; }

    // The list messages, as the window answers them.
    platform::LResult HandleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam);

private:
    static platform::LResult WindowProcedure(platform::WindowHandle hwnd, std::uint32_t msg,
                                             platform::WParam wParam, platform::LParam lParam);
    bool KeyTaken(std::string_view key) const;
    ListRow* MutableRow(int row);
    void ChangeState(int row, std::uint32_t newState, std::uint32_t mask);
    platform::LResult GetItem(ListItemRecord& record) const;
    platform::LResult SetItem(const ListItemRecord& record);
    platform::LResult GetItemText(int row, ListItemRecord& record) const;
    int NextItem(int start, std::uint32_t flags) const;
    void Notify(int row, int column) {
        if (observer_ != nullptr) observer_->RowChanged(row, column);
    }

    platform::WindowHandle hwnd_ = 0;
    std::vector<ListColumn> columns_;
    std::vector<ListRow> rows_;
    ImageListHandle imageLists_[IMAGE_LIST_KINDS] = {};
    std::uint32_t extendedStyle_ = 0;
    int topIndex_ = 0;
    int countPerPage_ = DefaultListGeometry::COUNT_PER_PAGE;
    DefaultListGeometry defaultGeometry_{*this};
    const ListGeometry* geometry_ = nullptr;
    ListStoreObserver* observer_ = nullptr;
};

}  // namespace listview
