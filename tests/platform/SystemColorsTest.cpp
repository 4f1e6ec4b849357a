/*
 * Checks the system colour table and the translation of OLE colour codes through it. A plain code
 * passes through as it is, a system code is looked up by index, and anything else is refused. The
 * tests change entries of the shared table, so the fixture resets it after each one.
 */
#include "platform/SystemColors.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

class SystemColorsTest : public ::testing::Test {
protected:
    void TearDown() override { ResetSysColors(); }
};

TEST_F(SystemColorsTest, TranslatesPlainAndSystemCodes) {
    SetSysColor(COLOR_BTNFACE, Rgb(1, 2, 3));
    struct Case { OleColor in; bool ok; ColorRef out; };
    const Case cases[] = {
        {0x00000000u, true, 0x00000000u},
        {Rgb(0, 255, 0), true, 0x0000FF00u},
        {0x00FFFFFFu, true, 0x00FFFFFFu},
        {0x8000000Fu, true, Rgb(1, 2, 3)},
        {OleSystemColor(COLOR_BTNFACE), true, Rgb(1, 2, 3)},
        {OleSystemColor(SystemColorCount), false, 0xDEADu},  // past the table
        {0x80FF0000u, false, 0xDEADu},
        {0x01000005u, false, 0xDEADu},  // palette index: unsupported
        {0xFF000000u, false, 0xDEADu},
    };
    for (const Case& c : cases) {
        // The marker value shows that a refused code leaves the output as it was. 0x8000000F is
        // the system flag with index 15, the button face, so it must give the colour set above.
        ColorRef rgb = 0xDEADu;
        EXPECT_EQ(TranslateOleColor(c.in, rgb), c.ok) << std::hex << c.in;
        EXPECT_EQ(rgb, c.out) << std::hex << c.in;
    }
}

TEST_F(SystemColorsTest, TranslationTakesTheTableOfThatMoment) {
    ColorRef before = 0;
    ASSERT_TRUE(TranslateOleColor(OleSystemColor(COLOR_WINDOWTEXT), before));
    SetSysColor(COLOR_WINDOWTEXT, Rgb(9, 8, 7));
    ColorRef after = 0;
    ASSERT_TRUE(TranslateOleColor(OleSystemColor(COLOR_WINDOWTEXT), after));
    // The first result is a plain colour value, so changing the table afterwards does not alter
    // it.
    EXPECT_EQ(before, Rgb(0, 0, 0));
    EXPECT_EQ(after, Rgb(9, 8, 7));
}

TEST_F(SystemColorsTest, IndexOutsideTheTableIsIgnored) {
    SetSysColor(-1, Rgb(1, 1, 1));
    SetSysColor(SystemColorCount, Rgb(1, 1, 1));
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(SystemColorCount), 0u);
    SetSysColor(COLOR_INFOBK, 0xFF123456u);  // a stray top byte is dropped
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), 0x00123456u);
}

}  // namespace
