// Where the main window's controls go when it is resized, in twips, apart
// from the widgets. A value left empty is a step skipped because its result
// would be invalid (a negative size while minimised or very small); the
// control then keeps what it had.
#pragma once

#include <optional>

namespace mainwindow {

struct FormLayoutInput {
    int width = 0;   // inner width of the window
    int height = 0;  // inner height
    int listTop = 720;
    int picConteinerHeight = 650;
    int statusBarHeight = 375;
    int command1Width = 1815;
    int picConteiner2InnerWidth = 2950;
};

struct FormLayout {
    std::optional<int> listWidth;
    std::optional<int> listHeight;
    std::optional<int> combo1Width;
    std::optional<int> command1Left;
    std::optional<int> picConteiner2Left;  // only past 13000 twips: it stays where it was otherwise
};

inline constexpr int ListLeft = 120;
inline constexpr int PicConteiner2MovesAbove = 13000;

FormLayout ComputeFormLayout(const FormLayoutInput& in);

// The smallest window that keeps every control whole: the toolbar's buttons
// beside the connection count (which the resize rule puts at the right end
// only past 13000, so the window stays wider than that), a URL box that can
// still be read, and a list with its header and a few rows.
struct MinimumSizeInput {
    int toolbarButtonsRight = 0;  // where the last toolbar button ends
    int picConteiner2InnerWidth = 2950;
    int listTop = 720;
    int picConteinerHeight = 650;
    int statusBarHeight = 375;
    int onePixel = 15;  // twips per pixel on this screen
};

struct FormSize {
    int width = 0;
    int height = 0;
};

inline constexpr int MinimumListHeight = 1200;
inline constexpr int MinimumCombo1Width = 3000;

FormSize MinimumFormSize(const MinimumSizeInput& in);

}  // namespace mainwindow
