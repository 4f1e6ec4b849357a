/*
 * Turns the main window's rows and icons, counted from 1, into the store's, counted from 0. A row
 * the store does not have reads as an empty key, icon 0 or state 0.
 */
#include "mainwindow/RowStoreList.h"

#include <cstdlib>

#include "listview/modLVState.h"

namespace mainwindow {

std::string RowStoreList::Key(int row) const {
    const listview::ListRow* r = store_.Row(row - 1);
    return r ? r->key : std::string();
}

int RowStoreList::SmallIcon(int row) const {
    const listview::ListRow* r = store_.Row(row - 1);
    return r ? r->smallIcon + 1 : 0;
}

int RowStoreList::ShownState(int row) const {
    const listview::ListRow* r = store_.Row(row - 1);
    return r ? std::atoi(r->shownState.c_str()) : 0;  // an empty tag reads as 0
}

int RowStoreList::GetStateAndIndent(int row, int& indent) const {
    // The caller's indent goes in as the starting value, through a variable of the exact type the
    // list call takes by reference.
    std::int32_t value = indent;
    const int image = listview::LVGetStateAndIndent(store_.hWnd(), row - 1, value);
    indent = value;
    return image;
}

void RowStoreList::SetStateAndIndent(int row, int indent, int stateImage) {
    listview::LVSetStateAndIndent(store_.hWnd(), row - 1, indent, stateImage);
}

}  // namespace mainwindow
