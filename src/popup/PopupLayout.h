// The popup's places and sizes. The window lays itself out in twips (15 per
// pixel at 96 dots per inch, scaled to the screen's density); the map is
// drawing and stays 320 x 180 pixels at any density, so that its 18 rows
// always hold the 720 cells exactly.
#pragma once

#include "popup/MapLayout.h"

namespace popup {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

inline constexpr int TwipsPerInch = 1440;

// In twips, at 96 dots per inch.
inline constexpr int MapLeftTwips = 120;
inline constexpr int MapTopTwips = 480;
inline constexpr int MapWidthTwips = 4800;
inline constexpr int MapHeightTwips = 2700;
inline constexpr int FormWidthTwips = MapWidthTwips + 240;
inline constexpr int FormHeightTwips = MapTopTwips + MapHeightTwips + 120;
inline constexpr int IconBoxLeftTwips = 120;
inline constexpr int IconBoxTopTwips = 80;
inline constexpr int IconBoxSizeTwips = 375;
inline constexpr int IconInsetTwips = 60;
inline constexpr int LabelLeftTwips = 560;
inline constexpr int LabelTopTwips = 120;
inline constexpr int LabelHeightTwips = 285;
inline constexpr int LabelRightMarginTwips = 120;

// To the nearest pixel (halves to even) at dotsPerInch; 96 when it is not positive.
int TwipsToPixels(int twips, double dotsPerInch);

struct PopupLayout {
    int formWidth = 0;
    int formHeight = 0;
    PixelRect iconBox;
    int iconInset = 0;  // where the icon sits in its box, from the top-left corner
    PixelRect label;
    PixelRect map;
};

PopupLayout LayOutPopup(double dotsPerInchX, double dotsPerInchY);

}  // namespace popup
