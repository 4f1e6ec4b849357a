/*
 * Places the popup by one rule applied to each axis.
 */
#include "popup/PopupPosition.h"

namespace popup {

namespace {

int PlaceAlong(int pointer, int extent, int screenStart, int screenExtent) {
    const int screenEnd = screenStart + screenExtent;
    // For a pointer at 1900, an extent of 336 and a screen ending at 1920, 2252 is too far, so the
    // result is 1584.
    if (pointer + extent + PopupPointerOffset > screenEnd) return screenEnd - extent;
    return pointer + PopupPointerOffset;
}

}  // namespace

ScreenPoint GetPopupPosition(ScreenPoint pointer, int popupWidth, int popupHeight, const ScreenRect& screen) {
    return {PlaceAlong(pointer.x, popupWidth, screen.left, screen.width),
            PlaceAlong(pointer.y, popupHeight, screen.top, screen.height)};
}

}  // namespace popup
