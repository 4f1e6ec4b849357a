// The mouse on the download list: a left press on a row's state image expands
// a download into one row per connection or collapses it again; resting the
// pointer on a running or complete download asks the popup to show it; a
// click brings the toolbar up to date; a double-click on a complete download
// opens its file. State images, indents and hit tests go through the list
// window's messages; rows are inserted and removed on its row store.
#pragma once

#include <functional>
#include <string>

#include "listview/ListRowStore.h"
#include "mainwindow/Downloads.h"
#include "mainwindow/ListMouseServices.h"

namespace mainwindow {

// Mouse buttons as the list's handlers receive them.
inline constexpr int LeftButton = 1;
inline constexpr int RightButton = 2;
inline constexpr int MiddleButton = 4;

class ListMouse {
public:
    // verificState brings the toolbar up to date for a 1-based row; it may let
    // other work run. Everything given must outlive this object.
    ListMouse(listview::ListRowStore& list, const Downloads& downloads, std::string downloadsFolder,
              ListMouseServices& ui, std::function<void(int row)> verificState);

    // x and y: the pointer in the list's client pixels.
    void ListView1_MouseDown(int button, int shift, int x, int y);
    void ListView1_MouseMove(int button, int shift, int x, int y);
    void ListView1_Click();
    void ListView1_DblClick();

    // row: 0-based; indent: the row's indent.
    void ExpandConnections(int row, int indent);
    void CollapseConnections(int row, int indent);

    // The 0-based row under the pointer's current position, or -1.
    int GetItemUnderMouse() const;

    // The 1-based download row last handed to the popup, 0 for none. The popup
    // sets it to 0 when the pointer leaves the list.
    int LastItemIndex() const { return lastItemIndex_; }
    void SetLastItemIndex(int index) { lastItemIndex_ = index; }

private:
    int HitTest(int x, int y, std::uint32_t* flags = nullptr) const;
    int DownloadRowOf(int row) const;  // from a connection row up to its download row
    std::string KeyOf(int row) const;
    DownloadEntry* DownloadAt(int row) const;  // the download under the row's own key

    listview::ListRowStore& list_;
    const Downloads& downloads_;
    std::string downloadsFolder_;
    ListMouseServices& ui_;
    std::function<void(int)> verificState_;
    int lastItemIndex_ = 0;
};

}  // namespace mainwindow
