// What a view of a ListRowStore hears, so that it repaints only what changed.
// Structural changes come in pairs (before and after) as item models want.
#pragma once

namespace listview {

class ListStoreObserver {
public:
    virtual ~ListStoreObserver() = default;

    virtual void RowsAboutToBeInserted(int /*first*/, int /*count*/) {}
    virtual void RowsInserted(int /*first*/, int /*count*/) {}
    virtual void RowsAboutToBeRemoved(int /*first*/, int /*count*/) {}
    virtual void RowsRemoved(int /*first*/, int /*count*/) {}
    virtual void AboutToReset() {}
    virtual void Reset() {}
    // column is the changed text's sub-item, or -1 for what concerns the
    // whole row (state, state image, indent, icon, selection, tag).
    virtual void RowChanged(int /*row*/, int /*column*/) {}
    virtual void ColumnsChanged() {}
    virtual void ImageListChanged(int /*kind*/) {}
    virtual void ExtendedStyleChanged() {}
    virtual void EnsureVisibleRequested(int /*row*/) {}
};

}  // namespace listview
