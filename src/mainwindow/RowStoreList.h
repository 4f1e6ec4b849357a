// The download list on the list control's row store: rows from 1 and small
// icons from 1 as the main window counts them, state images and indents
// through the list messages.
#pragma once

#include "listview/ListRowStore.h"
#include "mainwindow/ListRows.h"

namespace mainwindow {

// Each method shifts the row by one on its way to the store, and shifts back the row numbers it
// returns, so callers must never mix in the store's own indexes. Column numbers pass unchanged,
// column 0 being the row's main text.
class RowStoreList : public ListRows {
public:
    explicit RowStoreList(listview::ListRowStore& store) : store_(store) {}

    int Count() const override { return store_.RowCount(); }
    std::string Key(int row) const override;
    std::string Text(int row) const override { return store_.Text(row - 1, 0); }
    void SetText(int row, const std::string& text) override { store_.SetText(row - 1, 0, text); }
    std::string SubItemText(int row, int subItem) const override { return store_.Text(row - 1, subItem); }
    void SetSubItemText(int row, int subItem, const std::string& text) override { store_.SetText(row - 1, subItem, text); }
    int SmallIcon(int row) const override;
    // The reverse of SmallIcon: icon 1 is stored as 0, and icon 0 as -1, which reads back as 0.
    void SetSmallIcon(int row, int icon) override { store_.SetSmallIcon(row - 1, icon - 1); }
    int ShownState(int row) const override;
    // Kept as decimal text, which ShownState turns back into a number.
    void SetShownState(int row, int state) override { store_.SetShownState(row - 1, std::to_string(state)); }
    int GetStateAndIndent(int row, int& indent) const override;
    void SetStateAndIndent(int row, int indent, int stateImage) override;
    // A store answer of -1 comes out as row 0.
    int SelectedRow() const override { return store_.SelectedRow() + 1; }
    void Select(int row) override { store_.SelectRow(row - 1); }
    void EnsureVisible(int row) override { store_.EnsureVisible(row - 1); }
    int AddRow(const std::string& key) override { return store_.AddRow(key, "") + 1; }
    void RemoveRow(int row) override { store_.RemoveRow(row - 1); }

private:
    // Not owned: the store must outlive this object.
    listview::ListRowStore& store_;
};

}  // namespace mainwindow
