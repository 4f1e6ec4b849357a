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
