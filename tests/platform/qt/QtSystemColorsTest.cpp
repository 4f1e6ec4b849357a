/*
 * Checks that the platform's system colour table is filled from a Qt palette, either directly or
 * by a QtPlatform object that follows the application's palette while it lives. The table is
 * global, so both tests end by resetting it.
 */
#include "platform/qt/QtSystemColors.h"

#include <gtest/gtest.h>

#include "platform/SystemColors.h"
#include "support/QtTestApplication.h"

namespace {

using namespace platform;

TEST(QtSystemColorsTest, TableFollowsThePalette) {
    testsupport::QtTestApplication();
    QPalette pal;
    // Each role gets a different colour, so a swapped pair of roles fails.
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    pal.setColor(QPalette::Mid, QColor(40, 50, 60));
    pal.setColor(QPalette::Text, QColor(1, 2, 3));
    pal.setColor(QPalette::Base, QColor(250, 251, 252));
    pal.setColor(QPalette::ToolTipBase, QColor(255, 255, 200));
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    qt::FillSystemColors(pal);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), Rgb(10, 20, 30));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), Rgb(40, 50, 60));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), Rgb(1, 2, 3));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), Rgb(250, 251, 252));
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), Rgb(255, 255, 200));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), Rgb(0, 0, 128));
    ColorRef rgb = 0;
    // The high bit marks a system colour and the low byte is its index: 0x0F is 15, COLOR_BTNFACE,
    // hence 10, 20, 30.
    ASSERT_TRUE(TranslateOleColor(0x8000000Fu, rgb));
    EXPECT_EQ(rgb, Rgb(10, 20, 30));
    ResetSysColors();
}

}  // namespace

#include "platform/qt/QtPlatform.h"

namespace {

TEST(QtPlatformTest, ColoursFollowAnApplicationPaletteChange) {
    testsupport::QtTestApplication();
    const QPalette original = QApplication::palette();
    {
        platform::qt::QtPlatform qtPlatform;
        QPalette pal = original;
        pal.setColor(QPalette::Button, QColor(7, 77, 177));
        QApplication::setPalette(pal);
        EXPECT_EQ(platform::GetSysColor(platform::COLOR_BTNFACE), platform::Rgb(7, 77, 177));
        // The palette belongs to the whole application, so it is put back for later tests.
        QApplication::setPalette(original);
    }
    platform::ResetSysColors();
}

}  // namespace
