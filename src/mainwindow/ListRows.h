// The download list as the main window's logic writes it: rows numbered from
// 1, download rows with a key, connection rows with an empty key. Reading a
// row that is not there gives empty values and writing it does nothing, so a
// refresh that let other work run in its middle (and lost rows to it) goes on
// safely.
#pragma once

#include <string>

namespace mainwindow {

// Sub-items of a row (0 is the row's own text).
enum SubItem : int {
    ColType = 1,
    ColState = 2,
    ColProgress = 3,
    ColSpeed = 4,
    ColTimeLeft = 5,
    ColSize = 6,
    ColURL = 7,
};

// State images of a row.
enum StateImage : int {
    NoMark = 0,
    ExpandMark = 1,
    CollapseMark = 2,
    CompleteMark = 3,
};

class ListRows {
public:
    virtual ~ListRows() = default;

    virtual int Count() const = 0;
    virtual std::string Key(int row) const = 0;
    virtual std::string Text(int row) const = 0;
    virtual void SetText(int row, const std::string& text) = 0;
    virtual std::string SubItemText(int row, int subItem) const = 0;
    virtual void SetSubItemText(int row, int subItem, const std::string& text) = 0;
    virtual int SmallIcon(int row) const = 0;
    virtual void SetSmallIcon(int row, int icon) = 0;

    // The state last written into the row; a new row's empty tag reads 0.
    virtual int ShownState(int row) const = 0;
    virtual void SetShownState(int row, int state) = 0;

    // The state image with the row's indent; indent is left alone when the row
    // cannot be read.
    virtual int GetStateAndIndent(int row, int& indent) const = 0;
    virtual void SetStateAndIndent(int row, int indent, int stateImage) = 0;

    virtual int SelectedRow() const = 0;  // 0 when none
    virtual void Select(int row) = 0;
    // Scrolls the row into view.
    virtual void EnsureVisible(int /*row*/) {}

    virtual int AddRow(const std::string& key) = 0;  // appended at the end; returns its row
    virtual void RemoveRow(int row) = 0;
};

}  // namespace mainwindow
