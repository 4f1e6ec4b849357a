/*
 * Checks the popup's geometry as plain arithmetic: its place beside the pointer on a given screen,
 * and the sizes of its parts at a given density. The place is the pointer plus 16 pixels each way,
 * pulled back flush with the right or bottom edge when the popup would cross it.
 */
#include <gtest/gtest.h>

#include "popup/PopupLayout.h"
#include "popup/PopupPosition.h"

namespace popup {
namespace {

TEST(GetPopupPosition, BesideThePointerOrFlushWithTheScreenEdge) {
    const ScreenRect screen{0, 0, 1280, 800};
    const int w = 336;
    const int h = 220;
    struct Case {
        const char* what;
        ScreenPoint pointer;
        ScreenPoint expected;
    };
    // The last x that fits is 1280 - 336 - 16 = 928, which gives 944; from 929 on, the edge holds
    // the popup at 944.
    const Case cases[] = {
        {"room on both sides", {100, 100}, {116, 116}},
        {"10 px from the right edge", {1270, 100}, {1280 - w, 116}},
        {"10 px from the bottom edge", {100, 790}, {116, 800 - h}},
        {"in the bottom-right corner", {1279, 799}, {1280 - w, 800 - h}},
        {"just fits on the right", {1280 - w - 16, 0}, {1280 - w, 16}},
        {"one pixel too far right", {1280 - w - 15, 0}, {1280 - w, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetPopupPosition(c.pointer, w, h, screen), c.expected);
    }
}

TEST(GetPopupPosition, OnAScreenNotAtTheOrigin) {
    const ScreenRect second{1280, 0, 1024, 768};
    // The screen's own offset has to enter the limit: 1280 + 1024 - 336 = 1968.
    EXPECT_EQ(GetPopupPosition({1280 + 1014, 758}, 336, 220, second), (ScreenPoint{1280 + 1024 - 336, 768 - 220}));
}

TEST(PopupLayout, SizesFromTwipsAtTheScreensDensity) {
    // An inch has 1440 twips, so at 96 dots an inch a pixel is 15 twips.
    const PopupLayout at96 = LayOutPopup(96, 96);
    EXPECT_EQ(at96.formWidth, 336);   // (4800 + 240) / 15
    EXPECT_EQ(at96.formHeight, 220);  // (480 + 2700 + 120) / 15
    EXPECT_EQ(at96.map, (PixelRect{8, 32, 320, 180}));
    EXPECT_EQ(at96.iconBox, (PixelRect{8, 5, 25, 25}));
    EXPECT_EQ(at96.iconInset, 4);
    EXPECT_EQ(at96.label, (PixelRect{37, 8, 336 - 37 - 8, 19}));

    // Denser screens widen the margins; the map keeps its 720 cells in 18 rows.
    const PopupLayout at144 = LayOutPopup(144, 144);
    // At 144 a pixel is 10 twips: 120 / 10 = 12 and 480 / 10 = 48.
    EXPECT_EQ(at144.map, (PixelRect{12, 48, 320, 180}));
    EXPECT_EQ(at144.formWidth, 320 + 24);
    EXPECT_EQ(at144.formHeight, 48 + 180 + 12);
    // Densities of zero or less give the width for 96.
    EXPECT_EQ(LayOutPopup(0, -1).formWidth, 336);
}

}  // namespace
}  // namespace popup
