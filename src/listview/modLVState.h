// State images, indents and hit tests of a report list, through list
// messages only, so they work on any list window. No state of their own.
// Rows are numbered from 0.
#pragma once

#include <cstdint>

#include "listview/ListMessages.h"
#include "platform/Window.h"

namespace listview {

// Relations of LVRelatedItem and kinds of LVCountRelated.
inline constexpr std::int32_t LVR_PARENT = 0;
inline constexpr std::int32_t LVR_FIRSTCHILD = 1;
inline constexpr std::int32_t LVR_FIRSTSIBLING = 2;
inline constexpr std::int32_t LVR_LASTSIBLING = 3;
inline constexpr std::int32_t LVR_PREVSIBLING = 4;
inline constexpr std::int32_t LVR_NEXTSIBLING = 5;
inline constexpr std::int32_t LVC_ANCESTORS = 0;
inline constexpr std::int32_t LVC_CHILDREN = 1;
inline constexpr std::int32_t LVC_SIBLINGS = 2;

ImageListHandle LVSetStateImageList(platform::WindowHandle hwnd, ImageListHandle imageList,
                                    int kind = LVSIL_STATE);
std::int32_t LVHitTest(platform::WindowHandle hwnd, HitTestRecord& record);
// The row's state image; indent receives its indent, and keeps what it held
// when the row cannot be read (then 0 is returned).
std::int32_t LVGetStateAndIndent(platform::WindowHandle hwnd, std::int32_t row, std::int32_t& indent);
bool LVSetStateAndIndent(platform::WindowHandle hwnd, std::int32_t row, std::int32_t indent,
                         std::int32_t stateImage);

std::int32_t LVStateToMask(std::int32_t stateImage);
std::int32_t LVMaskToState(std::int32_t bits);

bool LVSetColumnWidth(platform::WindowHandle hwnd, std::int32_t column, std::int32_t width);
std::uint32_t LVSetExtendedStyle(platform::WindowHandle hwnd, std::uint32_t mask, std::uint32_t style);
std::int32_t LVGetNextItem(platform::WindowHandle hwnd, std::int32_t start, std::uint32_t flags);
std::int32_t LVGetSelectedFocused(platform::WindowHandle hwnd);
bool LVSetItemState(platform::WindowHandle hwnd, std::int32_t row, std::uint32_t state, std::uint32_t mask);
bool LVSelectItem(platform::WindowHandle hwnd, std::int32_t row);
bool LVEnsureVisible(platform::WindowHandle hwnd, std::int32_t row, bool partialOk);
std::int32_t LVGetItemCount(platform::WindowHandle hwnd);
bool LVGetItem(platform::WindowHandle hwnd, ListItemRecord& record);
bool LVSetItem(platform::WindowHandle hwnd, ListItemRecord& record);

// The rows' indents read as a tree: the row in the given relation (LVR_) to
// row, or -1; and the number of ancestors, children or siblings (itself
// included) of row (LVC_), 0 for any other kind.
std::int32_t LVRelatedItem(platform::WindowHandle hwnd, std::int32_t row, std::int32_t relation);
std::int32_t LVCountRelated(platform::WindowHandle hwnd, std::int32_t row, std::int32_t kind);

}  // namespace listview
