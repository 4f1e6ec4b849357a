/*
 * Converts the popup's twips to pixels for a screen's density and derives the form's size from the
 * fixed map outwards.
 */
#include "popup/PopupLayout.h"

#include <cstdint>

#include "popup/MapCells.h"

namespace popup {

int TwipsToPixels(int twips, double dotsPerInch) {
    // Negated so that NaN falls back to 96 too.
    if (!(dotsPerInch > 0.0)) dotsPerInch = 96.0;
    std::int32_t pixels = 0;
    RoundHalfEven(twips * dotsPerInch / TwipsPerInch, pixels);
    return pixels;
}

PopupLayout LayOutPopup(double dpiX, double dpiY) {
    auto px = [dpiX](int twips) { return TwipsToPixels(twips, dpiX); };
    auto py = [dpiY](int twips) { return TwipsToPixels(twips, dpiY); };
    PopupLayout layout;
    layout.map = {px(MapLeftTwips), py(MapTopTwips), MapWidth, MapHeight};
    // The form's margins around the map as in twips: 240 across, 120 below.
    layout.formWidth = layout.map.width + px(FormWidthTwips - MapWidthTwips);
    // At 96 dots per inch this is 32 + 180 + 8 = 220 pixels, at 144 it is 48 + 180 + 12 = 240.
    layout.formHeight = layout.map.y + layout.map.height + py(FormHeightTwips - MapTopTwips - MapHeightTwips);
    layout.iconBox = {px(IconBoxLeftTwips), py(IconBoxTopTwips), px(IconBoxSizeTwips), py(IconBoxSizeTwips)};
    layout.iconInset = px(IconInsetTwips);
    const int labelLeft = px(LabelLeftTwips);
    layout.label = {labelLeft, py(LabelTopTwips), layout.formWidth - labelLeft - px(LabelRightMarginTwips),
                    py(LabelHeightTwips)};
    return layout;
}

}  // namespace popup
