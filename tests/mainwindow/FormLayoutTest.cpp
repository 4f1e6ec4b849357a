#include <gtest/gtest.h>

#include "mainwindow/FormLayout.h"

using namespace mainwindow;

namespace {

struct LayoutCase {
    int w, h;
    std::optional<int> listWidth, listHeight, comboWidth, commandLeft, picLeft;
};

// The five buttons as the 8-point face sizes them, at 15 twips a pixel.
ToolbarWidths Buttons() {
    ToolbarWidths b;
    b.withCaption = {1650, 1740, 1665, 2985, 3195};
    b.pictureOnly = {750, 750, 750, 750, 750};
    return b;
}

}  // namespace

TEST(ComputeFormLayout, FollowsTheResizeRulesAndSkipsInvalidSteps) {
    const std::optional<int> skip;
    const LayoutCase cases[] = {
        {14775, 5280, 14515, 3535, 12075, 12810, 11825},  // the window at its first size
        {13001, 5000, 12741, 3255, 10301, 11036, 10051},  // just past 13000: the count control moves
        {13000, 5000, 12740, 3255, 10300, 11035, skip},   // 13000 and less: it stays where it was
        {9000, 3000, 8740, 1255, 6300, 7035, 6050},       // unless it would leave the window
        {2000, 1000, 1740, skip, skip, 35, skip},         // very small: negative sizes are skipped
        {0, 0, skip, skip, skip, -1965, skip},            // minimised
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        FormLayoutInput in;
        in.width = c.w;
        in.height = c.h;
        in.picConteiner2Left = 10000;
        const FormLayout out = ComputeFormLayout(in);
        EXPECT_EQ(out.listWidth, c.listWidth);
        EXPECT_EQ(out.listHeight, c.listHeight);
        EXPECT_EQ(out.combo1Width, c.comboWidth);
        EXPECT_EQ(out.command1Left, c.commandLeft);
        EXPECT_EQ(out.picConteiner2Left, c.picLeft);
    }
}

TEST(ComputeFormLayout, TheCountControlAndTheButtonsNeverOverlapAndTheLastCaptionsGoFirst) {
    const std::optional<int> stays;
    const struct {
        int w, lastLeft;
        int captioned;
        std::optional<int> picLeft;
    } cases[] = {
        {14895, 11945, 5, 11945},  // the first size: every caption, the control at the right end
        {14000, 11945, 4, 11050},  // past 13000 but too narrow for all: the last button's caption goes
        {13000, 10000, 4, stays},  // 13000 and less, whole and clear of the buttons: it stays
        {12000, 10000, 4, 9050},   // it would leave the window: to the right end
        {10245, 9050, 3, 7295},    // half of a 1366-pixel screen: Pausar, Cancelar and Abrir keep theirs
        {8000, 5050, 1, stays},
        {8000, 4500, 1, 5050},     // it would cover a button: to the right end
        {7000, 5050, 0, 4050},     // pictures only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        FormLayoutInput in;
        in.width = c.w;
        in.height = 4000;
        in.picConteiner2Left = c.lastLeft;
        in.buttons = Buttons();
        const FormLayout out = ComputeFormLayout(in);
        EXPECT_EQ(out.captionedButtons, c.captioned);
        EXPECT_EQ(out.picConteiner2Left, c.picLeft);
        const int left = out.picConteiner2Left.value_or(c.lastLeft);
        EXPECT_GE(left, ToolbarButtonsRight(in.buttons, out.captionedButtons));
        EXPECT_LE(left + in.picConteiner2InnerWidth, c.w);
    }
}

TEST(MinimumFormSize, KeepsThePicturesTheCountControlTheUrlBoxAndTheStatusBarWhole) {
    const struct {
        int pictureOnly, picWidth, statusMinimum;
        int width;
    } cases[] = {
        {750, 2950, 0, 60 + 5 * 750 + 4 * 15 + 2950},      // the buttons' pictures and the count control
        {750, 3600, 0, 60 + 5 * 750 + 4 * 15 + 3600},      // a wider label widens its container
        {300, 1000, 0, MinimumCombo1Width + 2700},         // small pictures: the URL box decides
        {750, 2950, 7500, 7500},                           // the status bar's controls
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        MinimumSizeInput in;
        in.buttons = Buttons();
        in.buttons.pictureOnly.assign(5, c.pictureOnly);
        in.picConteiner2InnerWidth = c.picWidth;
        in.statusBarMinimum = c.statusMinimum;
        const FormSize size = MinimumFormSize(in);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, 720 + 1200 + 650 + 375);
        // The window fits half of a 1366-pixel screen (683 pixels, frame included).
        EXPECT_LT(size.width, 683 * 15 - 2 * 8 * 15);
        // At that width every control keeps its place and its size.
        FormLayoutInput layout;
        layout.width = size.width;
        layout.height = size.height;
        layout.picConteiner2InnerWidth = c.picWidth;
        layout.picConteiner2Left = 12000;
        layout.buttons = in.buttons;
        const FormLayout out = ComputeFormLayout(layout);
        ASSERT_TRUE(out.picConteiner2Left);
        EXPECT_GE(*out.picConteiner2Left, ToolbarButtonsRight(in.buttons, out.captionedButtons));
        EXPECT_LE(*out.picConteiner2Left + c.picWidth, size.width);
        ASSERT_TRUE(out.combo1Width);
        EXPECT_GE(*out.combo1Width, MinimumCombo1Width);
        ASSERT_TRUE(out.listHeight);
        EXPECT_GE(*out.listHeight, MinimumListHeight);
    }
}
