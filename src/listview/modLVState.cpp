/*
 * Wraps list view messages in typed functions and reads the flat rows as a tree by their indents.
 * A row's parent is the nearest row above with a smaller indent, and siblings share an indent with
 * no shallower row between them. LVRelatedItem finds one relative by reading indents through
 * LVGetStateAndIndent, and LVCountRelated repeats that step and counts. Nothing is cached: every
 * call asks the control again, so rows must not change during a walk.
 */
#include "listview/modLVState.h"

#include <cmath>
#include <limits>

namespace listview {
namespace {

constexpr std::uint32_t STATE_AND_INDENT = LVIF_STATE | LVIF_INDENT;  // 24

platform::LResult Send(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                       platform::LParam lParam) {
    return platform::SendMessage(hwnd, msg, wParam, lParam);
}

// Passes a record by address. Local records work because SendMessage returns only after the
// message has been handled.
template <typename T>
platform::LParam Address(T& record) {
    return reinterpret_cast<platform::LParam>(&record);
}

// Widened as a signed number first, so row -1 still arrives as -1.
platform::WParam RowParam(std::int32_t row) { return static_cast<platform::WParam>(static_cast<std::intptr_t>(row)); }

// Walks from row towards the top (step -1) or the bottom (step +1).
std::int32_t Walk(platform::WindowHandle hwnd, std::int32_t row, std::int32_t count, int step, std::int32_t depth,
                  bool untilEqual) {
    // With untilEqual the answer is the nearest row of the same depth, or -1; without it, the
    // farthest one in the run, or row itself. For indents 0, 1, 2, 1, 0, going down from row 1
    // skips the deeper row 2, meets row 3 and stops at row 4, giving 3 either way.
    std::int32_t found = untilEqual ? -1 : row;
    for (std::int32_t r = row + step; r >= 0 && r < count; r += step) {
        // Stays 0 when the row cannot be read, so such a row ends a walk at any depth above 0.
        std::int32_t indent = 0;
        LVGetStateAndIndent(hwnd, r, indent);
        if (indent < depth) break;
        if (indent == depth) {
            if (untilEqual) return r;
            found = r;
        }
    }
    return found;
}

}  // namespace

ImageListHandle LVSetStateImageList(platform::WindowHandle hwnd, ImageListHandle imageList, int kind) {
    return static_cast<ImageListHandle>(
        Send(hwnd, LVM_SETIMAGELIST, static_cast<platform::WParam>(kind), static_cast<platform::LParam>(imageList)));
}

// The record works both ways: the caller sets the point, and the control fills in what it found
// there. The result is the row, or -1 for none.
std::int32_t LVHitTest(platform::WindowHandle hwnd, HitTestRecord& record) {
    return static_cast<std::int32_t>(Send(hwnd, LVM_HITTEST, 0, Address(record)));
}

// Returns the state image and writes indent only on success. A failed read also returns 0, so a
// caller that must notice failure presets indent and checks whether it changed, as LVRelatedItem
// does.
std::int32_t LVGetStateAndIndent(platform::WindowHandle hwnd, std::int32_t row, std::int32_t& indent) {
    ListItemRecord record;
    record.mask = STATE_AND_INDENT;
    record.item = row;
    record.stateMask = STATE_IMAGE_BITS;
    if (Send(hwnd, LVM_GETITEMA, 0, Address(record)) == 0) return 0;
    indent = record.indent;
    return LVMaskToState(static_cast<std::int32_t>(record.state & STATE_IMAGE_BITS));
}

bool LVSetStateAndIndent(platform::WindowHandle hwnd, std::int32_t row, std::int32_t indent,
                         std::int32_t stateImage) {
    ListItemRecord record;
    record.mask = STATE_AND_INDENT;
    record.item = row;
    record.state = static_cast<std::uint32_t>(LVStateToMask(stateImage));
    // Limits the change to the state image, so the row's selection and focus stay as they are.
    record.stateMask = STATE_IMAGE_BITS;
    record.indent = indent;
    return Send(hwnd, LVM_SETITEMA, 0, Address(record)) != 0;
}

// Shifts the image number up 12 bits: 2 becomes 8192.
std::int32_t LVStateToMask(std::int32_t stateImage) {
    // Wraps like the 32-bit state field it goes into.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(stateImage) * 4096u);
}

// The reverse of LVStateToMask: 8192 gives 2. A value between two images is rounded, so 6144 (1.5)
// gives 2 and 2048 (0.5) gives 0.
std::int32_t LVMaskToState(std::int32_t bits) {
    return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(bits) / 4096.0));  // halves to even
}

bool LVSetColumnWidth(platform::WindowHandle hwnd, std::int32_t column, std::int32_t width) {
    return Send(hwnd, LVM_SETCOLUMNWIDTH, RowParam(column), width) != 0;
}

// Only the style bits named in mask change; the result is the style from before.
std::uint32_t LVSetExtendedStyle(platform::WindowHandle hwnd, std::uint32_t mask, std::uint32_t style) {
    return static_cast<std::uint32_t>(Send(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style));
}

std::int32_t LVGetNextItem(platform::WindowHandle hwnd, std::int32_t start, std::uint32_t flags) {
    return static_cast<std::int32_t>(Send(hwnd, LVM_GETNEXTITEM, RowParam(start), flags));
}

// Starting at -1 includes row 0 in the search. One row has to be both selected and focused to be
// found; otherwise the result is -1.
std::int32_t LVGetSelectedFocused(platform::WindowHandle hwnd) {
    return LVGetNextItem(hwnd, -1, LVNI_SELECTED | LVNI_FOCUSED);
}

// This message takes the row as its first parameter, so the record's own mask and item are left at
// their defaults.
bool LVSetItemState(platform::WindowHandle hwnd, std::int32_t row, std::uint32_t state, std::uint32_t mask) {
    ListItemRecord record;
    record.state = state;
    record.stateMask = mask;
    return Send(hwnd, LVM_SETITEMSTATE, RowParam(row), Address(record)) != 0;
}

bool LVSelectItem(platform::WindowHandle hwnd, std::int32_t row) {
    return LVSetItemState(hwnd, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
}

bool LVEnsureVisible(platform::WindowHandle hwnd, std::int32_t row, bool partialOk) {
    return Send(hwnd, LVM_ENSUREVISIBLE, RowParam(row), partialOk ? 1 : 0) != 0;
}

std::int32_t LVGetItemCount(platform::WindowHandle hwnd) {
    return static_cast<std::int32_t>(Send(hwnd, LVM_GETITEMCOUNT, 0, 0));
}

// The caller sets item and mask beforehand; mask decides which fields the control fills in.
bool LVGetItem(platform::WindowHandle hwnd, ListItemRecord& record) {
    return Send(hwnd, LVM_GETITEMA, 0, Address(record)) != 0;
}

bool LVSetItem(platform::WindowHandle hwnd, ListItemRecord& record) {
    return Send(hwnd, LVM_SETITEMA, 0, Address(record)) != 0;
}

std::int32_t LVRelatedItem(platform::WindowHandle hwnd, std::int32_t row, std::int32_t relation) {
    constexpr std::int32_t unread = std::numeric_limits<std::int32_t>::min();
    // A value no real indent has. If it is still there after the read, the row could not be read
    // and has no relatives.
    std::int32_t depth = unread;
    LVGetStateAndIndent(hwnd, row, depth);
    if (depth == unread) return -1;
    const std::int32_t count = LVGetItemCount(hwnd);

    switch (relation) {
        case LVR_PARENT:
            // Takes the first smaller indent, however much smaller. With indents 0, 1, 2, 1, row 3
            // passes rows 2 and 1 and finds row 0.
            for (std::int32_t r = row - 1; r >= 0; --r) {
                std::int32_t indent = 0;
                LVGetStateAndIndent(hwnd, r, indent);
                if (indent < depth) return r;
            }
            return -1;
        case LVR_FIRSTCHILD: {
            // Children directly follow their parent, so looking at the next row is enough; the
            // last row has none.
            if (row + 1 >= count) return -1;
            std::int32_t indent = 0;
            LVGetStateAndIndent(hwnd, row + 1, indent);
            return indent > depth ? row + 1 : -1;
        }
        case LVR_FIRSTSIBLING:
            // First and last sibling fall back to row itself when it has no other, while the
            // previous and next searches below answer -1.
            return Walk(hwnd, row, count, -1, depth, false);
        case LVR_LASTSIBLING:
            return Walk(hwnd, row, count, +1, depth, false);
        case LVR_PREVSIBLING:
            return Walk(hwnd, row, count, -1, depth, true);
        case LVR_NEXTSIBLING:
            return Walk(hwnd, row, count, +1, depth, true);
        default:
            return -1;
    }
}

std::int32_t LVCountRelated(platform::WindowHandle hwnd, std::int32_t row, std::int32_t kind) {
    std::int32_t found = 0;
    switch (kind) {
        case LVC_ANCESTORS:
            // Ends because every parent lies above the row it was found from.
            for (std::int32_t r = LVRelatedItem(hwnd, row, LVR_PARENT); r != -1; r = LVRelatedItem(hwnd, r, LVR_PARENT)) {
                ++found;
            }
            return found;
        case LVC_CHILDREN:
        case LVC_SIBLINGS: {
            const std::int32_t first = kind == LVC_CHILDREN ? LVR_FIRSTCHILD : LVR_FIRSTSIBLING;
            // Counting siblings starts at the first one and so includes row itself. With indents
            // 0, 1, 2, 1, row 0 has the 2 children 1 and 3, and row 3 counts 2 siblings, rows 1
            // and 3.
            for (std::int32_t r = LVRelatedItem(hwnd, row, first); r != -1; r = LVRelatedItem(hwnd, r, LVR_NEXTSIBLING)) {
                ++found;
            }
            return found;
        }
        default:
            return 0;
    }
}

}  // namespace listview
