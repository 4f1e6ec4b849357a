/*
 * Works out control sizes and positions by plain integer arithmetic, touching no widget and
 * keeping no state between calls. ComputeFormLayout first settles how many buttons keep their
 * captions, then uses the right edge that results to place the count control. MinimumFormSize
 * measures the same row of buttons with no captions at all.
 */
#include "mainwindow/FormLayout.h"

#include <algorithm>

namespace mainwindow {

namespace {

// Only negative values become empty; zero is still passed on as a size.
std::optional<int> Size(int value) {
    if (value < 0) return std::nullopt;
    return value;
}

}  // namespace

// With left 60, gap 15, caption widths 100 and 200, picture widths 30 and 40 and one captioned
// button, the edge is 60 + 100 + 15 + 40 = 215. The shorter vector sets the count, and no buttons
// at all gives left.
int ToolbarButtonsRight(const ToolbarWidths& buttons, int captioned) {
    const int count = static_cast<int>(std::min(buttons.withCaption.size(), buttons.pictureOnly.size()));
    int right = buttons.left;
    for (int i = 0; i < count; ++i) {
        if (i > 0) right += buttons.gap;
        right += i < captioned ? buttons.withCaption[static_cast<std::size_t>(i)]
                               : buttons.pictureOnly[static_cast<std::size_t>(i)];
    }
    return right;
}

FormLayout ComputeFormLayout(const FormLayoutInput& in) {
    FormLayout out;
    out.listWidth = Size(in.width - 260);
    out.listHeight = Size(in.height - in.listTop - in.picConteinerHeight - in.statusBarHeight);
    out.combo1Width = Size(in.width - 2700);
    out.command1Left = in.width - in.command1Width - 150;  // a left may be negative

    const int inner = in.picConteiner2InnerWidth;
    // Starts with every caption shown and drops them from the last button until the row and the
    // count control fit. It stops at 0 even if the pictures alone are still too wide.
    int captioned = static_cast<int>(std::min(in.buttons.withCaption.size(), in.buttons.pictureOnly.size()));
    while (captioned > 0 && ToolbarButtonsRight(in.buttons, captioned) + inner > in.width) --captioned;
    out.captionedButtons = captioned;

    const int rightEnd = in.width - inner;
    if (in.width > PicConteiner2MovesAbove) {
        out.picConteiner2Left = rightEnd;
    } else {
        const int buttonsRight = ToolbarButtonsRight(in.buttons, captioned);
        const bool whole = in.picConteiner2Left + inner <= in.width;
        const bool clear = in.picConteiner2Left >= buttonsRight;
        // Below the smallest window (minimised) there is no right place: it stays.
        if ((!whole || !clear) && rightEnd >= buttonsRight) out.picConteiner2Left = rightEnd;
    }
    return out;
}

FormSize MinimumFormSize(const MinimumSizeInput& in) {
    FormSize size;
    // The widest need wins. The 2700 is what ComputeFormLayout takes off for the URL box, so a
    // width of 5700 leaves that box exactly 3000.
    size.width = std::max({ToolbarButtonsRight(in.buttons, 0) + in.picConteiner2InnerWidth,
                           MinimumCombo1Width + 2700, in.statusBarMinimum});
    // Reverses the listHeight sum: with the default heights, 720 + 1200 + 650 + 375 = 2945, which
    // leaves the list 1200.
    size.height = in.listTop + MinimumListHeight + in.picConteinerHeight + in.statusBarHeight;
    return size;
}

}  // namespace mainwindow
