#include <gtest/gtest.h>

#include "mainwindow/FormLayout.h"

using namespace mainwindow;

namespace {

struct LayoutCase {
    int w, h;
    std::optional<int> listWidth, listHeight, comboWidth, commandLeft, picLeft;
};

}  // namespace

TEST(ComputeFormLayout, FollowsTheResizeRulesAndSkipsInvalidSteps) {
    const std::optional<int> skip;
    const LayoutCase cases[] = {
        {14775, 5280, 14515, 3535, 12075, 12810, 11825},  // the window at its first size
        {13001, 5000, 12741, 3255, 10301, 11036, 10051},  // just past 13000: the count control moves
        {13000, 5000, 12740, 3255, 10300, 11035, skip},   // 13000 and less: it stays where it was
        {9000, 3000, 8740, 1255, 6300, 7035, skip},
        {2000, 1000, 1740, skip, skip, 35, skip},         // very small: negative sizes are skipped
        {0, 0, skip, skip, skip, -1965, skip},            // minimised
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        FormLayoutInput in;
        in.width = c.w;
        in.height = c.h;
        const FormLayout out = ComputeFormLayout(in);
        EXPECT_EQ(out.listWidth, c.listWidth);
        EXPECT_EQ(out.listHeight, c.listHeight);
        EXPECT_EQ(out.combo1Width, c.comboWidth);
        EXPECT_EQ(out.command1Left, c.commandLeft);
        EXPECT_EQ(out.picConteiner2Left, c.picLeft);
    }
}

TEST(MinimumFormSize, KeepsTheToolbarTheCountControlAndTheListWhole) {
    const struct {
        int buttonsRight, picWidth, onePixel;
        int width, height;
    } cases[] = {
        {9000, 2950, 15, 13015, 720 + 1200 + 650 + 375},   // the 13000 rule decides: one pixel past it
        {11500, 2950, 15, 14450, 720 + 1200 + 650 + 375},  // wider buttons push it out
        {9000, 3400, 10, 13010, 720 + 1200 + 650 + 375},   // a denser screen: its own pixel
    };
    for (const auto& c : cases) {
        MinimumSizeInput in;
        in.toolbarButtonsRight = c.buttonsRight;
        in.picConteiner2InnerWidth = c.picWidth;
        in.onePixel = c.onePixel;
        const FormSize size = MinimumFormSize(in);
        EXPECT_EQ(size.width, c.width) << c.buttonsRight;
        EXPECT_EQ(size.height, c.height);
        // At that width the resize rule moves the count control to the right end.
        FormLayoutInput layout;
        layout.width = size.width;
        layout.height = size.height;
        layout.picConteiner2InnerWidth = c.picWidth;
        const FormLayout out = ComputeFormLayout(layout);
        ASSERT_TRUE(out.picConteiner2Left);
        EXPECT_GE(*out.picConteiner2Left, c.buttonsRight);
        ASSERT_TRUE(out.listHeight);
        EXPECT_GE(*out.listHeight, MinimumListHeight);
    }
}
