/*
 * Keeps a list's rows, columns and settings in memory and answers the list messages by turning
 * them into calls on the same methods that direct callers use. A message enters at
 * WindowProcedure, which finds the store through the window's user data and hands over to
 * HandleMessage. Setters of what is drawn compare with the old value first, so an unchanged value
 * raises no notification; the shown state and the parameter change silently. Inserting, removing
 * and clearing tell the observer once before the row vector changes and once after.
 */
#include "listview/ListRowStore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace listview {
namespace {

// A row or column number carried in wParam; anything outside int is no row.
int IndexArg(platform::WParam wParam) {
    // -1 must come through intact, since SetState reads it as every row and NextItem as the top. A
    // number that does not fit an int becomes INT_MIN instead, which the range checks refuse.
    const auto value = static_cast<std::intptr_t>(wParam);
    return value < INT_MIN || value > INT_MAX ? INT_MIN : static_cast<int>(value);
}

template <typename T>
T* RecordArg(platform::LParam lParam) {
    return reinterpret_cast<T*>(lParam);
}

bool ValidSubItem(int subItem) { return subItem >= 0 && subItem < LIST_TEXTS; }

}  // namespace

ListRowStore::ListRowStore(std::string_view windowName) {
    // A static local, so the class is registered once, by the first store, and before any window
    // of that class is created.
    static const bool registered = platform::RegisterWindowClass(WINDOW_CLASS, &ListRowStore::WindowProcedure);
    (void)registered;
    hwnd_ = platform::CreateWindow(WINDOW_CLASS, windowName);
    // Until this runs WindowProcedure has no store to find and answers 0. If creation failed,
    // hwnd_ stays 0 and the object model works without a window.
    if (hwnd_ != 0) platform::SetWindowUserData(hwnd_, this);
}

ListRowStore::~ListRowStore() {
    // Detached first, so that nothing handled while the window goes down can reach the observer.
    observer_ = nullptr;
    if (hwnd_ != 0) platform::DestroyWindow(hwnd_);
}

platform::LResult ListRowStore::WindowProcedure(platform::WindowHandle hwnd, std::uint32_t msg,
                                                platform::WParam wParam, platform::LParam lParam) {
    auto* store = static_cast<ListRowStore*>(platform::GetWindowUserData(hwnd));
    if (store == nullptr) return 0;
    if (msg == platform::WM_NCDESTROY) {
        // The link is cut on both sides: later messages find no store, and the destructor sees 0
        // and does not destroy the window a second time.
        platform::SetWindowUserData(hwnd, nullptr);
        store->hwnd_ = 0;
        return 0;
    }
    return store->HandleMessage(msg, wParam, lParam);
}

// ---- columns ---------------------------------------------------------------

int ListRowStore::AddColumn(std::string header, ColumnAlign align, int width) {
    // A negative width is raised to 0 here, whereas SetColumnWidth refuses it.
    columns_.push_back(ListColumn{std::move(header), align, std::max(width, 0)});
    if (observer_ != nullptr) observer_->ColumnsChanged();
    return ColumnCount() - 1;
}

// The pointer leads into the vector, so it holds only until the next AddColumn.
const ListColumn* ListRowStore::Column(int column) const {
    return column >= 0 && column < ColumnCount() ? &columns_[static_cast<std::size_t>(column)] : nullptr;
}

bool ListRowStore::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= ColumnCount() || width < 0) return false;
    ListColumn& c = columns_[static_cast<std::size_t>(column)];
    if (c.width != width) {
        c.width = width;
        if (observer_ != nullptr) observer_->ColumnsChanged();
    }
    return true;
}

// ---- rows ------------------------------------------------------------------

bool ListRowStore::KeyTaken(std::string_view key) const { return !key.empty() && FindKey(key) >= 0; }

int ListRowStore::AddRow(std::string key, std::string text, std::int32_t smallIcon) {
    // Taken before the insertion, when the row count is still the index the new row will get.
    const int position = RowCount();
    return InsertRow(position, std::move(key), std::move(text), smallIcon) ? position : -1;
}

bool ListRowStore::InsertRow(int position, std::string key, std::string text, std::int32_t smallIcon) {
    // A position equal to the row count is allowed and appends. The refusals come before the first
    // observer call, so that a "before" is never left without its "after".
    if (position < 0 || position > RowCount() || KeyTaken(key)) return false;
    ListRow row;
    row.key = std::move(key);
    row.texts[0] = std::move(text);
    row.smallIcon = smallIcon;
    if (observer_ != nullptr) observer_->RowsAboutToBeInserted(position, 1);
    rows_.insert(rows_.begin() + position, std::move(row));
    if (observer_ != nullptr) observer_->RowsInserted(position, 1);
    return true;
}

bool ListRowStore::RemoveRow(int position) {
    // Checked before the observer hears anything, and because erase needs an existing element.
    if (Row(position) == nullptr) return false;
    if (observer_ != nullptr) observer_->RowsAboutToBeRemoved(position, 1);
    rows_.erase(rows_.begin() + position);
    if (observer_ != nullptr) observer_->RowsRemoved(position, 1);
    return true;
}

// Drops the rows and scrolls back to the top; columns, image lists and styles stay. The observer
// gets both calls even when the list was already empty.
void ListRowStore::Clear() {
    if (observer_ != nullptr) observer_->AboutToReset();
    rows_.clear();
    topIndex_ = 0;
    if (observer_ != nullptr) observer_->Reset();
}

const ListRow* ListRowStore::Row(int position) const {
    return position >= 0 && position < RowCount() ? &rows_[static_cast<std::size_t>(position)] : nullptr;
}

// Writing through this pointer tells nobody, so a caller that changes something visible must call
// Notify itself. Like Row's pointer, it is good only until rows are inserted or removed.
ListRow* ListRowStore::MutableRow(int position) {
    return position >= 0 && position < RowCount() ? &rows_[static_cast<std::size_t>(position)] : nullptr;
}

// A scan from the top, which every insertion with a key also pays for through KeyTaken. Rows
// without a key may be many, so an empty key finds none of them.
int ListRowStore::FindKey(std::string_view key) const {
    if (key.empty()) return -1;
    for (int r = 0; r < RowCount(); ++r) {
        if (rows_[static_cast<std::size_t>(r)].key == key) return r;
    }
    return -1;
}

// In row order, with an empty string for a row without a key, so that an index into the result is
// also the row's number.
std::vector<std::string> ListRowStore::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(rows_.size());
    for (const ListRow& row : rows_) keys.push_back(row.key);
    return keys;
}

// An empty result can mean an empty text as well as a row or sub-item out of range.
std::string ListRowStore::Text(int row, int subItem) const {
    const ListRow* r = Row(row);
    return r != nullptr && ValidSubItem(subItem) ? r->texts[static_cast<std::size_t>(subItem)] : std::string();
}

bool ListRowStore::SetText(int row, int subItem, std::string_view text) {
    ListRow* r = MutableRow(row);
    if (r == nullptr || !ValidSubItem(subItem)) return false;
    std::string& slot = r->texts[static_cast<std::size_t>(subItem)];
    if (slot != text) {
        slot.assign(text);
        Notify(row, subItem);
    }
    return true;
}

bool ListRowStore::SetSmallIcon(int row, std::int32_t image) {
    ListRow* r = MutableRow(row);
    if (r == nullptr) return false;
    if (r->smallIcon != image) {
        r->smallIcon = image;
        Notify(row, -1);
    }
    return true;
}

// Replaces every bit from 12 up and leaves selection and focus alone: image 2 on state 0x1003
// gives 0x2003.
bool ListRowStore::SetStateImage(int row, int image) {
    if (Row(row) == nullptr) return false;
    ChangeState(row, static_cast<std::uint32_t>(image) << STATE_IMAGE_SHIFT, STATE_IMAGE_BITS);
    return true;
}

bool ListRowStore::SetIndent(int row, std::int32_t indent) {
    ListRow* r = MutableRow(row);
    if (r == nullptr) return false;
    if (r->indent != indent) {
        r->indent = indent;
        Notify(row, -1);
    }
    return true;
}

bool ListRowStore::SetShownState(int row, std::string_view shownState) {
    ListRow* r = MutableRow(row);
    if (r == nullptr) return false;
    r->shownState.assign(shownState);  // not shown: nobody to tell
    return true;
}

bool ListRowStore::SetParam(int row, std::intptr_t param) {
    ListRow* r = MutableRow(row);
    if (r == nullptr) return false;
    r->param = param;
    return true;
}

// The one place where state bits change for a valid row, which the caller must have checked, as
// the index is used unchecked here. Bits outside the mask survive: state 0x1002 with new state
// 0x2000 and mask 0xF000 becomes 0x2002. References into the rows are held across Notify, so an
// observer must not insert or remove rows from RowChanged.
void ListRowStore::ChangeState(int row, std::uint32_t newState, std::uint32_t mask) {
    ListRow& r = rows_[static_cast<std::size_t>(row)];
    const std::uint32_t old = r.state;
    const std::uint32_t next = (old & ~mask) | (newState & mask);
    if (next == old) return;
    // Only a row that gains the focus starts the pass over the others.
    if ((next & LVIS_FOCUSED) != 0 && (old & LVIS_FOCUSED) == 0) {
        for (int other = 0; other < RowCount(); ++other) {
            ListRow& o = rows_[static_cast<std::size_t>(other)];
            if (other != row && o.Focused()) {
                o.state &= ~LVIS_FOCUSED;
                Notify(other, -1);
            }
        }
    }
    // Written after the old holder has lost its bit, so that an observer called in between sees no
    // focused row rather than two.
    r.state = next;
    Notify(row, -1);
}

bool ListRowStore::SetState(int row, std::uint32_t newState, std::uint32_t mask) {
    // Succeeds on an empty list too, where there is nothing to change.
    if (row == -1) {
        // Every row at once can lose the focus but not gain it.
        if ((newState & LVIS_FOCUSED) != 0) mask &= ~LVIS_FOCUSED;
        for (int r = 0; r < RowCount(); ++r) ChangeState(r, newState, mask);
        return true;
    }
    if (Row(row) == nullptr) return false;
    ChangeState(row, newState, mask);
    return true;
}

// The other rows are deselected before this one is selected. With -1 the selection goes but the
// focus stays where it was.
void ListRowStore::SelectRow(int row) {
    if (row != -1 && Row(row) == nullptr) return;
    for (int r = 0; r < RowCount(); ++r) {
        if (r != row) ChangeState(r, 0, LVIS_SELECTED);
    }
    // Both bits in one call, so this row is reported once at most. A row that was selected and
    // focused before is reported twice, for the selection and then for the focus.
    if (row != -1) ChangeState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int ListRowStore::SelectedRow() const { return NextItem(-1, LVNI_SELECTED); }

int ListRowStore::FocusedRow() const { return NextItem(-1, LVNI_FOCUSED); }

// The search begins after start, so -1 includes row 0 and a caller can pass each result back to
// walk the matches. A row must have all the wanted bits; with LVNI_ALL none are wanted and the
// next row matches, so start 2 in a list of five gives 3.
int ListRowStore::NextItem(int start, std::uint32_t flags) const {
    if (start < -1) return -1;
    std::uint32_t wanted = 0;
    if ((flags & LVNI_SELECTED) != 0) wanted |= LVIS_SELECTED;
    if ((flags & LVNI_FOCUSED) != 0) wanted |= LVIS_FOCUSED;
    for (int r = start + 1; r < RowCount(); ++r) {
        if ((rows_[static_cast<std::size_t>(r)].state & wanted) == wanted) return r;
    }
    return -1;
}

// ---- list-wide settings ----------------------------------------------------

ImageListHandle ListRowStore::ImageList(int kind) const {
    return kind >= 0 && kind < IMAGE_LIST_KINDS ? imageLists_[kind] : 0;
}

// An unknown kind also answers 0, the same as a kind that had no image list before.
ImageListHandle ListRowStore::SetImageList(int kind, ImageListHandle imageList) {
    if (kind < 0 || kind >= IMAGE_LIST_KINDS) return 0;
    const ImageListHandle previous = std::exchange(imageLists_[kind], imageList);
    if (previous != imageList && observer_ != nullptr) observer_->ImageListChanged(kind);
    return previous;
}

// Bits outside the mask are kept: previous style 0x01 with mask 0x20 and style 0x20 gives 0x21.
std::uint32_t ListRowStore::SetExtendedStyle(std::uint32_t mask, std::uint32_t style) {
    if (mask == 0) mask = ~0u;
    const std::uint32_t previous = extendedStyle_;
    extendedStyle_ = (previous & ~mask) | (style & mask);
    if (extendedStyle_ != previous && observer_ != nullptr) observer_->ExtendedStyleChanged();
    return previous;
}

bool ListRowStore::EnsureVisible(int row) {
    if (Row(row) == nullptr) return false;
    // Scrolls no further than needed. With the top at 0 and 12 rows to a page, row 15 moves the
    // top to 15 - 12 + 1 = 4, so rows 4 to 15 fill the page. A page of 0 rows leaves the top
    // alone.
    if (countPerPage_ > 0) {
        if (row < topIndex_) {
            topIndex_ = row;
        } else if (row >= topIndex_ + countPerPage_) {
            topIndex_ = row - countPerPage_ + 1;
        }
    }
    // Sent even when the top row did not move, so the view can apply its own scrolling.
    if (observer_ != nullptr) observer_->EnsureVisibleRequested(row);
    return true;
}

// ---- messages --------------------------------------------------------------

platform::LResult ListRowStore::GetItem(ListItemRecord& record) const {
    const ListRow* r = Row(record.item);
    if (r == nullptr || !ValidSubItem(record.subItem)) return 0;
    // The text result is dropped: a record without a buffer gets no text, but the message still
    // answers 1.
    if ((record.mask & LVIF_TEXT) != 0) GetItemText(record.item, record);
    // From here on the fields belong to the row, so a sub-item's record receives its row's values.
    if ((record.mask & LVIF_IMAGE) != 0) record.image = r->smallIcon;
    if ((record.mask & LVIF_STATE) != 0) record.state = r->state & record.stateMask;
    if ((record.mask & LVIF_INDENT) != 0) record.indent = r->indent;
    if ((record.mask & LVIF_PARAM) != 0) record.param = r->param;
    return 1;
}

// Each field goes through its own setter, so a record that changes both text and image raises two
// notifications. A null text counts as an empty one.
platform::LResult ListRowStore::SetItem(const ListItemRecord& record) {
    ListRow* r = MutableRow(record.item);
    if (r == nullptr || !ValidSubItem(record.subItem)) return 0;
    const int row = record.item;
    if ((record.mask & LVIF_TEXT) != 0) SetText(row, record.subItem, record.text != nullptr ? record.text : "");
    if (record.subItem != 0) return 1;  // a sub-item has a text only
    if ((record.mask & LVIF_IMAGE) != 0) SetSmallIcon(row, record.image);
    if ((record.mask & LVIF_STATE) != 0) ChangeState(row, record.state, record.stateMask);
    if ((record.mask & LVIF_INDENT) != 0) SetIndent(row, record.indent);
    if ((record.mask & LVIF_PARAM) != 0) SetParam(row, record.param);
    return 1;
}

platform::LResult ListRowStore::GetItemText(int row, ListItemRecord& record) const {
    const ListRow* r = Row(row);
    // textMax must be positive before the cast below, or subtracting 1 from an unsigned 0 would
    // wrap to a huge length.
    if (r == nullptr || !ValidSubItem(record.subItem) || record.text == nullptr || record.textMax <= 0) return 0;
    const std::string& text = r->texts[static_cast<std::size_t>(record.subItem)];
    // One byte is kept for the terminator: a buffer of 4 takes "abc" from "abcde".
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(record.textMax) - 1);
    // UTF-8 continuation bytes have the form 10xxxxxx. For the bytes 61 C3 A9 and a buffer of 3, n
    // starts at 2 on A9, steps back to 1 on C3 and stops, so only 61 is copied.
    if (n < text.size()) {
        // Cut before a character, never inside one.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(record.text, text.data(), n);
    record.text[n] = '\0';
    return static_cast<platform::LResult>(n);
}

// Unknown messages and null record pointers answer 0, except the hit test, where 0 would mean the
// first row and -1 is used instead.
platform::LResult ListRowStore::HandleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) {
    switch (msg) {
        case LVM_SETIMAGELIST:
            return static_cast<platform::LResult>(
                SetImageList(IndexArg(wParam), static_cast<ImageListHandle>(lParam)));
        case LVM_GETITEMCOUNT:
            return RowCount();
        case LVM_GETITEMA: {
            auto* record = RecordArg<ListItemRecord>(lParam);
            return record != nullptr ? GetItem(*record) : 0;
        }
        case LVM_SETITEMA: {
            const auto* record = RecordArg<const ListItemRecord>(lParam);
            return record != nullptr ? SetItem(*record) : 0;
        }
        case LVM_GETNEXTITEM:
            return NextItem(IndexArg(wParam), static_cast<std::uint32_t>(lParam));
        case LVM_HITTEST: {
            auto* record = RecordArg<HitTestRecord>(lParam);
            return record != nullptr ? Geometry().HitTest(*record) : -1;
        }
        case LVM_ENSUREVISIBLE:
            return EnsureVisible(IndexArg(wParam)) ? 1 : 0;
        case LVM_SETCOLUMNWIDTH:
            // The range is tested at lParam's full width, before the cast to int could cut a large
            // value down to a plausible one.
            return lParam >= 0 && lParam <= INT_MAX && SetColumnWidth(IndexArg(wParam), static_cast<int>(lParam)) ? 1
                                                                                                                : 0;
        case LVM_GETTOPINDEX:
            return TopIndex();
        case LVM_GETCOUNTPERPAGE:
            return CountPerPage();
        case LVM_SETITEMSTATE: {
            const auto* record = RecordArg<const ListItemRecord>(lParam);
            // Here -1 is a valid argument and changes every row.
            const int row = IndexArg(wParam);
            return record != nullptr && SetState(row, record->state, record->stateMask) ? 1 : 0;
        }
        case LVM_GETITEMTEXTA: {
            auto* record = RecordArg<ListItemRecord>(lParam);
            // The row comes from wParam; the record's own item field is not read.
            return record != nullptr ? GetItemText(IndexArg(wParam), *record) : 0;
        }
        case LVM_SETITEMTEXTA: {
            const auto* record = RecordArg<const ListItemRecord>(lParam);
            if (record == nullptr) return 0;
            return SetText(IndexArg(wParam), record->subItem, record->text != nullptr ? record->text : "") ? 1 : 0;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE:
            return static_cast<platform::LResult>(
                SetExtendedStyle(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam)));
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return static_cast<platform::LResult>(extendedStyle_);
        case LVM_GETSUBITEMRECT: {
            auto* rect = RecordArg<ListRect>(lParam);
            if (rect == nullptr) return 0;
            // The caller's rectangle carries the sub-item and the part in, so the result is built
            // apart from it and copied only on success. A failed request leaves the caller's
            // values as they were.
            ListRect cell;
            if (!Geometry().SubItemRect(IndexArg(wParam), rect->top, rect->left, cell)) return 0;
            *rect = cell;
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace listview
