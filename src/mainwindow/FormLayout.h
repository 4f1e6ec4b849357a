// Where the main window's controls go when it is resized, in twips, apart
// from the widgets. A value left empty is a step skipped because its result
// would be invalid (a negative size while minimised or very small); the
// control then keeps what it had.
#pragma once

#include <optional>
#include <vector>

namespace mainwindow {

// The toolbar's buttons in a row from the left, each as wide as its picture
// and caption, or its picture alone.
struct ToolbarWidths {
    int left = 60;  // where the first button begins, in the window
    int gap = 15;   // between two buttons
    std::vector<int> withCaption;
    std::vector<int> pictureOnly;  // as many as withCaption
};

// Where the last button ends when the first `captioned` show their captions
// and the others their pictures alone.
int ToolbarButtonsRight(const ToolbarWidths& buttons, int captioned);

struct FormLayoutInput {
    int width = 0;   // inner width of the window
    int height = 0;  // inner height
    int listTop = 720;
    int picConteinerHeight = 650;
    int statusBarHeight = 375;
    int command1Width = 1815;
    int picConteiner2InnerWidth = 2950;
    int picConteiner2Left = 12000;  // where the count control is now
    ToolbarWidths buttons;
};

struct FormLayout {
    std::optional<int> listWidth;
    std::optional<int> listHeight;
    std::optional<int> combo1Width;
    std::optional<int> command1Left;
    // Past 13000 twips at the right end. At 13000 and less it stays where it
    // was while it is whole and clear of the buttons, else it goes to the
    // right end (and stays where it was in a window too small for both).
    std::optional<int> picConteiner2Left;
    // How many buttons, from the first, show their captions: all of them
    // while they and the count control fit side by side; in a narrower
    // window the last ones show their pictures alone (their captions stay
    // as tool tips) rather than slip under the count control.
    int captionedButtons = 0;
};

inline constexpr int ListLeft = 120;
inline constexpr int PicConteiner2MovesAbove = 13000;

FormLayout ComputeFormLayout(const FormLayoutInput& in);

// The smallest window that keeps every control whole and apart: the
// buttons' pictures beside the count control, a URL box that can still be
// read, the status bar's controls with some room for its text, and a list
// with its header and a few rows. Half of a 1366-pixel screen holds it.
struct MinimumSizeInput {
    ToolbarWidths buttons;
    int picConteiner2InnerWidth = 2950;
    int statusBarMinimum = 0;  // its permanent controls and the least room for its text
    int listTop = 720;
    int picConteinerHeight = 650;
    int statusBarHeight = 375;
};

struct FormSize {
    int width = 0;
    int height = 0;
};

inline constexpr int MinimumListHeight = 1200;
inline constexpr int MinimumCombo1Width = 3000;

FormSize MinimumFormSize(const MinimumSizeInput& in);

}  // namespace mainwindow
