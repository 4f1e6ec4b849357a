/*
 * Handles the mouse on the download list. A hit test turns the pointer position into a 0-based
 * row, a connection row is traced up to its download row, and that row's key finds the download.
 * Pressing a row's mark expands or collapses its connections, moving shows the information popup,
 * and a double click opens a complete file. Connection rows sit directly below their download, one
 * indent deeper and with an empty key; both the tracing and the collapsing rely on this.
 */
#include "mainwindow/ListMouse.h"

#include <algorithm>
#include <utility>

#include "listview/ListMessages.h"
#include "listview/modLVState.h"
#include "mainwindow/ListRows.h"
#include "texts/TextFormats.h"

namespace mainwindow {

namespace {

// The wait cursor for the length of a scope, however it is left.
class WaitCursor {
public:
    explicit WaitCursor(ListMouseServices& ui) : ui_(ui) { ui_.SetWaitCursor(); }
    ~WaitCursor() { ui_.RestoreCursor(); }
    // A copy would restore the cursor a second time when it was destroyed.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    ListMouseServices& ui_;
};

void PostEnsureVisible(platform::WindowHandle list, int row) {
    platform::PostMessage(list, listview::LVM_ENSUREVISIBLE, static_cast<platform::WParam>(row), 0);
}

}  // namespace

// The list, the downloads and the services are held by reference and must outlive this object; the
// folder and the callback are its own.
ListMouse::ListMouse(listview::ListRowStore& list, const Downloads& downloads, std::string downloadsFolder,
                     ListMouseServices& ui, std::function<void(int row)> verificState)
    : list_(list),
      downloads_(downloads),
      downloadsFolder_(std::move(downloadsFolder)),
      ui_(ui),
      verificState_(std::move(verificState)) {}

// Returns a negative row when nothing is hit or the window is gone. In the latter case flags is
// left untouched, so a caller that reads it must initialise it.
int ListMouse::HitTest(int x, int y, std::uint32_t* flags) const {
    const platform::WindowHandle hwnd = list_.hWnd();
    if (!platform::IsWindow(hwnd)) return -1;
    listview::HitTestRecord record;
    record.x = x;
    record.y = y;
    const int row = listview::LVHitTest(hwnd, record);
    if (flags) *flags = record.flags;
    return row;
}

// Climbs to the nearest row with a key: from connection rows 3 or 4 under download row 2 it
// returns 2. It stops at row 0 whatever its key, and a negative row comes back unchanged.
int ListMouse::DownloadRowOf(int row) const {
    while (row > 0 && KeyOf(row).empty()) --row;
    return row;
}

std::string ListMouse::KeyOf(int row) const {
    const listview::ListRow* r = list_.Row(row);
    return r ? r->key : std::string();
}

DownloadEntry* ListMouse::DownloadAt(int row) const {
    const std::string key = KeyOf(row);
    return key.empty() ? nullptr : downloads_.Find(key);
}

void ListMouse::ListView1_MouseDown(int button, int /*shift*/, int x, int y) {
    ui_.ClosePopup();
    if (button != LeftButton) return;
    std::uint32_t flags = 0;
    const int row = HitTest(x, y, &flags);
    // The hit must be on the state icon and nothing else, so a press elsewhere in the row neither
    // expands nor collapses it.
    if (row < 0 || flags != listview::LVHT_ONITEMSTATEICON) return;
    std::int32_t indent = 0;
    switch (listview::LVGetStateAndIndent(list_.hWnd(), row, indent)) {
    case ExpandMark:
        ExpandConnections(row, indent);
        break;
    case CollapseMark:
        CollapseConnections(row, indent);
        break;
    default:
        break;
    }
}

void ListMouse::ExpandConnections(int row, int indent) {
    WaitCursor wait(ui_);
    const platform::WindowHandle hwnd = list_.hWnd();
    // The mark changes before any row is inserted, and also when no download is found for the row.
    listview::LVSetStateAndIndent(hwnd, row, indent, CollapseMark);

    int inserted = 0;
    if (DownloadEntry* d = DownloadAt(row)) {
        // Only connections that exist get a row: a split that failed halfway
        // leaves fewer than were asked for.
        const int n = std::min<int>(d->NumOfConnections(), d->ConnectionCount());
        const std::string text = list_.Text(row, 0);
        const std::string url = d->URL();
        for (int i = 1; i <= n; ++i) {
            const ConnectionFigures k = d->Connection(i);
            const int at = row + i;
            // Connection i goes to row + i, which keeps the connections in order below their
            // download. A refused insertion ends the loop, and inserted counts only the rows made,
            // so the scroll below aims at a row that exists.
            if (!list_.InsertRow(at, "", text, k.state)) break;  // small icons count from 0 here
            listview::LVSetStateAndIndent(hwnd, at, indent + 1, NoMark);
            list_.SetText(at, ColState, texts::StateWord(k.state));
            list_.SetText(at, ColProgress, std::to_string(k.percentage));
            list_.SetText(at, ColSize, texts::GetFormatSizeFile(k.bitsDownload) + " de " + texts::GetFormatSizeFile(k.fileSize));
            list_.SetText(at, ColURL, url);
            ++inserted;
        }
    }

    ui_.DoEvents();
    // Posted, so that they act once the list has laid out its new rows: the
    // last connection row first, then the download row where that hid it.
    PostEnsureVisible(hwnd, inserted + row);
    PostEnsureVisible(hwnd, row);
}

void ListMouse::CollapseConnections(int row, int indent) {
    WaitCursor wait(ui_);
    const platform::WindowHandle hwnd = list_.hWnd();
    const DownloadEntry* d = DownloadAt(row);
    const bool complete = d && d->State() == StateComplete;
    // A download that completed while expanded gets the complete mark here, so it no longer offers
    // to expand.
    listview::LVSetStateAndIndent(hwnd, row, indent, complete ? CompleteMark : ExpandMark);

    // The row removed is always row + 1, because the rows below move up. With three connection
    // rows at indent 1 under a download at indent 0, it goes three times; the next download, at
    // indent 0, then ends the loop.
    while (row + 1 < list_.RowCount()) {
        std::int32_t below = indent;  // a row that cannot be read ends the group
        listview::LVGetStateAndIndent(hwnd, row + 1, below);
        if (below <= indent || !list_.RemoveRow(row + 1)) break;
    }
    ui_.DoEvents();
}

void ListMouse::ListView1_MouseMove(int /*button*/, int /*shift*/, int x, int y) {
    const int row = HitTest(x, y);
    if (row < 0) {
        // lastItemIndex_ holds the download row plus one, so 0 can stand for none. Resetting it
        // lets the popup open again when the pointer returns to the same download.
        lastItemIndex_ = 0;
        ui_.ClosePopup();
        return;
    }
    const int downloadRow = DownloadRowOf(row);
    const int index = downloadRow + 1;
    // Moving within one download, its connection rows included, gives the same index, so the popup
    // is not requested again on every movement.
    if (lastItemIndex_ == index) return;
    DownloadEntry* d = DownloadAt(downloadRow);
    // A missing download counts as stopped and so returns on the next line, before d is
    // dereferenced.
    const int state = d ? d->State() : StateStopped;
    // Returns before the index is stored, so a download that starts running under the pointer can
    // still get its popup at the next movement.
    if (state != StateDownloading && state != StateComplete) return;
    lastItemIndex_ = index;
    ui_.ShowInfo(list_.hWnd(), *d, KeyOf(downloadRow));
}

void ListMouse::ListView1_Click() {
    const int row = GetItemUnderMouse();
    if (row < 0) return;
    // The callback counts rows from 1, the hit test from 0.
    if (verificState_) verificState_(row + 1);
}

void ListMouse::ListView1_DblClick() {
    const int row = GetItemUnderMouse();
    if (row < 0) return;
    // A connection row opens its download's file, and only once that is complete.
    const int downloadRow = DownloadRowOf(row);
    const DownloadEntry* d = DownloadAt(downloadRow);
    if (!d || d->State() != StateComplete) return;
    const std::string name = list_.Text(downloadRow, 0);
    if (name.empty()) return;  // the folder itself is not the file
    ui_.OpenWithShell(downloadsFolder_ + name);
}

// Click and double click bring no coordinates, so the pointer's position is asked for at the time
// of handling.
int ListMouse::GetItemUnderMouse() const {
    int x = 0;
    int y = 0;
    ui_.CursorPosition(x, y);
    return HitTest(x, y);
}

}  // namespace mainwindow
