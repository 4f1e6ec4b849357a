// The view's life beside its store and its window: attached under the
// window's subclasses, and kept up with what the store and the style change.
#include "listview/qt/QtListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <algorithm>
#include <unordered_map>

#include "listview/qt/QtListViewShared.h"
#include "platform/qt/ImageList.h"

namespace listview::qt {

using list_view::kDefaultImageSize;

namespace {

// One entry per list window. previous is the procedure found when the view's own was installed,
// and it receives whatever the view does not answer itself.
struct Attachment {
    QtListView* view = nullptr;  // null once the view has gone while a subclass still calls down to us
    platform::WindowProc previous = nullptr;
};

// Allocated once and never deleted, so a message that arrives while the program's statics are
// being destroyed still finds a valid map.
std::unordered_map<platform::WindowHandle, Attachment>& Attached() {
    static auto* attached = new std::unordered_map<platform::WindowHandle, Attachment>;
    return *attached;
}

}  // namespace

QtListView::QtListView(ListRowStore& store, QWidget* parent)
    : QAbstractScrollArea(parent),
      store_(store),
      hwnd_(store.hWnd()),
      header_(new QHeaderView(Qt::Horizontal, this)),
      headerModel_(new QStandardItemModel(this)) {
    // Sets the header's model and the resize connection, both of which RebuildHeader below relies
    // on.
    SetUpHeader();

    // The rows' painting erases through WM_ERASEBKGND, so a subclass can keep it from erasing.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // Without tracking, Qt sends moves only while a button is held, and onMouseMove would never
    // report button 0.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The vertical bar counts rows and the horizontal one pixels, hence the different steps.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(kDefaultImageSize);

    store_.SetObserver(this);
    store_.SetGeometry(this);
    if (hwnd_ != 0) {
        platform::SetPaintTarget(hwnd_, this);
        // An entry can remain from an earlier view that went while a subclass sat above it.
        // OwnProcedure is then still in the chain, and installing it again would make previous
        // lead back to itself, so only the view pointer is filled in.
        auto [it, fresh] = Attached().try_emplace(hwnd_);
        if (fresh) it->second.previous = platform::SetWindowProc(hwnd_, &QtListView::OwnProcedure);
        it->second.view = this;
    }
    // The order matters: the scroll bars need the column widths and the row height, which the
    // calls before them settle.
    RebuildHeader();
    UpdateMetrics();
    WatchImageLists();
    UpdateScrollBars();
}

// Detaches from the store first, then from the window. hwnd_ is 0 here if the window was destroyed
// before the view, since OwnProcedure clears it on WM_NCDESTROY.
QtListView::~QtListView() {
    for (const auto& watch : imageListWatches_) disconnect(watch);
    store_.SetObserver(nullptr);
    store_.SetGeometry(nullptr);
    if (hwnd_ == 0) return;
    platform::SetPaintTarget(hwnd_, nullptr);
    const auto it = Attached().find(hwnd_);
    if (it == Attached().end()) return;
    // Only the topmost procedure can be taken out. Restoring previous while a subclass is above
    // would cut that subclass off from the window.
    if (platform::GetWindowProc(hwnd_) == &QtListView::OwnProcedure) {
        platform::SetWindowProc(hwnd_, it->second.previous);
        Attached().erase(it);
    } else {
        it->second.view = nullptr;  // a subclass above still calls down: pass everything on
    }
}

QSize QtListView::sizeHint() const { return {480, 240}; }

// ---- the list window's procedure -----------------------------------------

platform::LResult QtListView::OwnProcedure(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                                           platform::LParam lParam) {
    const auto it = Attached().find(hwnd);
    if (it == Attached().end()) return 0;
    const Attachment attachment = it->second;  // the map may change during the call
    if (attachment.view != nullptr) {
        // Painting and erasing end here and are not passed down. Once the view is gone, they go to
        // previous like any other message.
        if (msg == platform::WM_PAINT) {
            attachment.view->PaintRows();
            return 0;
        }
        if (msg == platform::WM_ERASEBKGND) {
            attachment.view->EraseBackground();
            return 1;
        }
    }
    const platform::LResult result = platform::CallWindowProc(attachment.previous, hwnd, msg, wParam, lParam);
    // The last message a window gets, so the entry goes after previous has seen it. It is looked
    // up again because the call may have removed it.
    if (msg == platform::WM_NCDESTROY) {
        const auto again = Attached().find(hwnd);
        if (again != Attached().end()) {
            if (again->second.view != nullptr) again->second.view->hwnd_ = 0;
            Attached().erase(again);
        }
        platform::SetPaintTarget(hwnd, nullptr);
    }
    return result;
}

// ---- keeping up with the store -------------------------------------------

void QtListView::WatchImageLists() {
    // All watches are made anew, as the store may now hold other lists; keeping the old ones would
    // repaint twice for one change.
    for (const auto& watch : imageListWatches_) disconnect(watch);
    imageListWatches_.clear();
    for (const int kind : {LVSIL_SMALL, LVSIL_STATE}) {
        platform::qt::ImageList* list = ImageListOf(kind);
        if (list == nullptr) continue;
        imageListWatches_.push_back(connect(list, &platform::qt::ImageList::Changed, this, [this](int index) {
            // A negative index is taken as a change to the whole list, whose image size, and with
            // it the row height, may differ.
            if (index < 0) {
                UpdateMetrics();
                UpdateScrollBars();
            }
            viewport()->update();
        }));
    }
}

// Repaints from the row down to the bottom, since the rows below it have shifted. With a row
// height of 17 and top row 10, row 8 lies at -34, which is raised to 0: the whole viewport. A row
// below the viewport gives an empty rectangle and no repaint.
void QtListView::UpdateFromRow(int row) {
    const int top = std::max(0, RowRect(row).top());
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

// The scroll bars come first because a new range can move the top row, from which UpdateFromRow
// computes its position.
void QtListView::RowsInserted(int first, int) {
    UpdateScrollBars();
    UpdateFromRow(first);
    NoteSelection();
}

void QtListView::RowsRemoved(int first, int) {
    UpdateScrollBars();
    UpdateFromRow(first);
    NoteSelection();
}

void QtListView::Reset() {
    UpdateScrollBars();
    viewport()->update();
    NoteSelection();
}

// Compares index and key, as another row may have taken the same index. Without a selected row the
// key is empty.
void QtListView::NoteSelection() {
    const int row = store_.SelectedRow();
    const ListRow* r = store_.Row(row);
    const std::string key = r != nullptr ? r->key : std::string();
    if (row == seenSelectedRow_ && key == seenSelectedKey_) return;
    seenSelectedRow_ = row;
    seenSelectedKey_ = key;
    // Changes made before the event loop runs share one notice.
    if (selectionNoticePosted_) return;
    selectionNoticePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the handler runs, so that a selection change made inside it posts a
            // notice of its own.
            selectionNoticePosted_ = false;
            if (onSelectionChanged) onSelectionChanged();
        },
        Qt::QueuedConnection);
}

// The refresh rewrites rows every second: repaint only the cell or row that changed.
void QtListView::RowChanged(int row, int column) {
    if (column < 0) NoteSelection();
    if (row < 0) {
        viewport()->update();
        return;
    }
    // A column outside the store's range repaints the whole row.
    const QRect area = column >= 0 && column < store_.ColumnCount() ? CellRect(row, column) : RowRect(row);
    viewport()->update(area.intersected(viewport()->rect()));
}

void QtListView::ColumnsChanged() {
    // While a header drag is being stored, the sections already have their widths; a rebuild would
    // resize them in the middle of the drag.
    if (!syncingHeader_) RebuildHeader();
    UpdateScrollBars();
    viewport()->update();
}

void QtListView::ImageListChanged(int) {
    WatchImageLists();
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
}

void QtListView::ExtendedStyleChanged() { viewport()->update(); }

void QtListView::EnsureVisibleRequested(int) {
    // setValue limits the value to the range. If it ends up unchanged, scrollContentsBy does not
    // run, so the next line writes the value back to the store itself.
    verticalScrollBar()->setValue(store_.TopIndex());
    store_.SetTopIndex(verticalScrollBar()->value());  // held to the scroll range
}

// ---- the font, the palette and the style ------------------------------------

void QtListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
            UpdateMetrics();
            UpdateHeaderGeometry();
            UpdateScrollBars();
            viewport()->update();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            // Sent through the window so that its subclasses hear of the new colours too.
            if (hwnd_ != 0) platform::SendMessage(hwnd_, platform::WM_SYSCOLORCHANGE, 0, 0);
            viewport()->update();
            break;
        default:
            break;
    }
}

}  // namespace listview::qt
