// Where the popup opens: 16 pixels right of and below the pointer, unless it
// would leave the screen there; then flush with the screen's right (bottom) edge.
#pragma once

namespace popup {

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int PopupPointerOffset = 16;

// All in pixels; popupWidth and popupHeight are the popup's outer size.
ScreenPoint GetPopupPosition(ScreenPoint pointer, int popupWidth, int popupHeight, const ScreenRect& screen);

}  // namespace popup
