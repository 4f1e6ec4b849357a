/*
 * Checks the drawing layer by painting on small memory bitmaps and reading pixels back. It covers
 * pens, brushes, block copies, text, loaded pictures and progress themes, along with the life of
 * the handles behind them. A bitmap has to be selected into a context before anything can be drawn
 * on it, and selected out again before it can be deleted. Most tests use a canvas that keeps to
 * this order.
 */
#include "platform/Gdi.h"

#include <QTemporaryDir>
#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/Theme.h"
#include "platform/qt/QtGdi.h"
#include "platform/qt/QtTheme.h"
#include "support/QtTestApplication.h"

namespace {

using namespace platform;

constexpr ColorRef Black = Rgb(0, 0, 0);
constexpr ColorRef White = Rgb(255, 255, 255);
constexpr ColorRef Red = Rgb(255, 0, 0);
constexpr ColorRef Blue = Rgb(0, 0, 255);

// A memory context drawing on a fresh black bitmap, released at the end.
class Canvas {
public:
    Canvas(int width, int height)
        : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateCompatibleBitmap(nullptr, width, height)) {
        // The context's own default bitmap is kept so that the destructor can put it back.
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        // The order matters: a bitmap that is still selected cannot be deleted, so it has to leave
        // the context first.
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    DeviceContext* dc() const { return dc_; }
    ColorRef at(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    DeviceContext* dc_;
    GdiObject bitmap_;
    GdiObject previous_ = 0;
};

class GdiTest : public ::testing::Test {
protected:
    // Qt needs its application object before pixmaps can be used, so it is set up before the first
    // test.
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
};

TEST_F(GdiTest, RectangleFramesInThePenAndFillsInTheBrush) {
    Canvas canvas(12, 8);
    ScopedGdiObject pen(CreatePen(PS_SOLID, 1, Red));
    ScopedGdiObject brush(CreateSolidBrush(Blue));
    const GdiObject oldPen = SelectObject(canvas.dc(), pen.get());
    const GdiObject oldBrush = SelectObject(canvas.dc(), brush.get());
    ASSERT_NE(oldPen, 0u);
    ASSERT_NE(oldBrush, 0u);
    ASSERT_TRUE(Rectangle(canvas.dc(), 2, 1, 10, 7));  // pixels 2..9 x 1..6
    for (int x = 2; x <= 9; ++x) {
        EXPECT_EQ(canvas.at(x, 1), Red) << x;
        EXPECT_EQ(canvas.at(x, 6), Red) << x;
    }
    for (int y = 1; y <= 6; ++y) {
        EXPECT_EQ(canvas.at(2, y), Red) << y;
        EXPECT_EQ(canvas.at(9, y), Red) << y;
    }
    // The corners just inside the frame show that the fill reaches right up to the one-pixel pen.
    EXPECT_EQ(canvas.at(3, 2), Blue);
    EXPECT_EQ(canvas.at(8, 5), Blue);
    EXPECT_EQ(canvas.at(10, 3), Black);  // right and bottom edges are not drawn
    EXPECT_EQ(canvas.at(5, 7), Black);
    EXPECT_EQ(canvas.at(1, 3), Black);

    // Selecting the old objects back gives ours, and they can go.
    EXPECT_EQ(SelectObject(canvas.dc(), oldPen), pen.get());
    EXPECT_EQ(SelectObject(canvas.dc(), oldBrush), brush.get());
}

TEST_F(GdiTest, PatternBrushRepeatsFromTheDestinationsOrigin) {
    GdiObject tile = CreateCompatibleBitmap(nullptr, 4, 1);
    {
        DeviceContext* dc = CreateCompatibleDC(nullptr);
        const GdiObject old = SelectObject(dc, tile);
        ScopedGdiObject white(CreateSolidBrush(White));
        FillRect(dc, Rect{1, 0, 4, 1}, white.get());  // black at 0, white at 1..3
        // The tile must leave this context before a brush is made from it and the bitmap is
        // deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    ScopedGdiObject pattern(CreatePatternBrush(tile));
    ASSERT_TRUE(DeleteObject(tile));  // the brush keeps its own copy
    ASSERT_NE(pattern.get(), 0u);

    Canvas canvas(16, 2);
    ScopedGdiObject red(CreateSolidBrush(Red));
    FillRect(canvas.dc(), Rect{0, 0, 16, 2}, red.get());
    // The pattern is counted from x 0 of the destination, not from the rectangle's left edge. With
    // a tile 4 wide, x 3 is tile column 3 and white, x 4, 8 and 12 are column 0 and black, and x
    // 13 is column 1 and white.
    ASSERT_EQ(FillRect(canvas.dc(), Rect{3, 0, 14, 2}, pattern.get()), 1);
    EXPECT_EQ(canvas.at(2, 0), Red);     // outside the rectangle
    EXPECT_EQ(canvas.at(3, 0), White);   // 3 is inside the tile's white part, not its start
    EXPECT_EQ(canvas.at(4, 0), Black);
    EXPECT_EQ(canvas.at(8, 1), Black);
    EXPECT_EQ(canvas.at(12, 0), Black);
    EXPECT_EQ(canvas.at(13, 0), White);
    EXPECT_EQ(canvas.at(14, 0), Red);
}

TEST_F(GdiTest, BitBltCopiesAPieceOfAMemoryContext) {
    Canvas source(8, 4), dest(8, 4);
    ScopedGdiObject blue(CreateSolidBrush(Blue));
    FillRect(source.dc(), Rect{4, 0, 8, 4}, blue.get());
    // The copy fills x 1 to 4 and y 1 to 2, and destination x takes source x + 2. Source columns 3
    // to 6 are read, so the edge between black and blue at 4 lands on destination x 2.
    ASSERT_TRUE(BitBlt(dest.dc(), 1, 1, 4, 2, source.dc(), 3, 0, SRCCOPY));
    EXPECT_EQ(dest.at(1, 1), Black);  // source x 3
    EXPECT_EQ(dest.at(2, 1), Blue);   // source x 4
    EXPECT_EQ(dest.at(4, 2), Blue);
    EXPECT_EQ(dest.at(5, 1), Black);  // past the copied width
    EXPECT_EQ(dest.at(2, 3), Black);  // past the copied height
    EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, 0x00EE0086));  // only SRCCOPY
}

TEST_F(GdiTest, ObjectsLiveUntilDeletedAndBitmapsBelongToOneContext) {
    GdiObject bitmap = CreateCompatibleBitmap(nullptr, 4, 4);
    int width = 0, height = 0;
    ASSERT_TRUE(GetBitmapSize(bitmap, width, height));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
    DeviceContext* first = CreateCompatibleDC(nullptr);
    DeviceContext* second = CreateCompatibleDC(nullptr);
    const GdiObject original = SelectObject(first, bitmap);
    ASSERT_NE(original, 0u);
    // A refused selection returns 0 and leaves the bitmap in the first context.
    EXPECT_EQ(SelectObject(second, bitmap), 0u);  // already in the first
    EXPECT_FALSE(DeleteObject(bitmap));           // still selected
    EXPECT_TRUE(DeleteDC(first));                 // takes the bitmap back
    EXPECT_FALSE(DeleteDC(first));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(GetBitmapSize(bitmap, width, height));
    // The second context is free, so here it is the deleted handle that makes the call fail.
    EXPECT_EQ(SelectObject(second, bitmap), 0u);
    EXPECT_FALSE(DeleteObject(original));  // a context's default is not ours to delete

    // A reused slot does not revive a deleted handle.
    const GdiObject pen = CreatePen(PS_SOLID, 1, Red);
    ASSERT_TRUE(DeleteObject(pen));
    const GdiObject other = CreatePen(PS_SOLID, 1, Blue);
    // If a handle were only a slot number, both pens could share one, and deleting the old handle
    // would destroy the new pen.
    EXPECT_NE(other, pen);
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(other));

    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 4), 0u);
    EXPECT_EQ(CreatePen(7, 1, Red), 0u);
    EXPECT_EQ(SelectObject(second, 0), 0u);
    // Each attempt to select a bitmap into this context failed, so it still has only its default.
    EXPECT_FALSE(Rectangle(second, 0, 0, 2, 2));  // nothing selected to draw on
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_FALSE(DeleteDC(nullptr));
}

TEST_F(GdiTest, DrawTextCentresInTheTextColourAndClipsToTheRectangle) {
    Canvas canvas(80, 20);
    ScopedGdiObject white(CreateSolidBrush(White));
    FillRect(canvas.dc(), Rect{0, 0, 80, 20}, white.get());
    // Setting the mode returns the former one, which shows that a new context starts out opaque.
    EXPECT_EQ(SetBkMode(canvas.dc(), TRANSPARENT), OPAQUE);
    SetTextColor(canvas.dc(), Red);
    ASSERT_GT(DrawText(canvas.dc(), "50 %", Rect{10, 0, 70, 20}, DT_SINGLELINE | DT_VCENTER | DT_CENTER), 0);
    // The bounds start inside out, so the first text pixel sets all four. With no text, right
    // stays at -1 and left at 80, and the assertion after the loop fails.
    int left = 80, right = -1, top = 20, bottom = -1, other = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x) {
            const ColorRef c = canvas.at(x, y);
            if (c == White) continue;
            // Blending red with white keeps red at 255 and green equal to blue, as in (255, 128,
            // 128). The margins allow for rounding, while coloured fringes would be counted.
            if (RedOf(c) < 240 || std::abs(GreenOf(c) - BlueOf(c)) > 16) ++other;  // red and its blends with white
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left) << "no text drawn";
    EXPECT_EQ(other, 0);
    // The rectangle runs from 10 to 70, so its middle is 40; the vertical middle is 10. The height
    // gets more room because glyphs need not fill their line evenly.
    EXPECT_NEAR((left + right) / 2.0, 40.0, 2.0);
    EXPECT_NEAR((top + bottom) / 2.0, 10.0, 3.0);

    // Clipped to the rectangle unless asked otherwise.
    Canvas narrow(40, 20);
    SetTextColor(narrow.dc(), White);
    // The rectangle is only four pixels wide, so centred text would spill out on both sides if it
    // were not clipped.
    DrawText(narrow.dc(), "100 %", Rect{18, 0, 22, 20}, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    for (int x = 0; x < 40; ++x) {
        if (x >= 18 && x < 22) continue;
        for (int y = 0; y < 20; ++y) ASSERT_EQ(narrow.at(x, y), Black) << x << "," << y;
    }
}

TEST_F(GdiTest, ResourceBitmapsAreRenderedAtTheirOwnSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tiles.svg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Crisp edges turn smoothing off, so the colours end on whole pixels: blue covers x 0 to 7,
    // red 16 to 23, and the gap between them stays empty.
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="10" shape-rendering="crispEdges">
                    <rect x="0" y="0" width="8" height="10" fill="#0000ff"/>
                    <rect x="16" y="0" width="8" height="10" fill="#ff0000"/></svg>)");
    // Closing writes out buffered data, which must be in the file before it is loaded by path.
    file.close();
    const GdiObject bitmap = LoadResourceBitmap(path.toStdString());
    ASSERT_NE(bitmap, 0u);
    int width = 0, height = 0;
    GetBitmapSize(bitmap, width, height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 10);
    DeviceContext* dc = CreateCompatibleDC(nullptr);
    const GdiObject old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 3, 5), Blue);
    EXPECT_EQ(GetPixel(dc, 10, 5), White);  // nothing drawn there: white, not black
    // Column 23 and row 9 are the last of the red block, so scaling or an offset would show here.
    EXPECT_EQ(GetPixel(dc, 23, 9), Red);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadResourceBitmap(":/no/such/picture.svg"), 0u);
}

TEST_F(GdiTest, ProgressThemeOpensOnlyWhileStylesAreActive) {
    // Both states are set explicitly, so the result does not depend on the state left by other
    // tests.
    qt::SetThemesActive(false);
    EXPECT_FALSE(IsThemeActive());
    EXPECT_EQ(OpenThemeData(0, "Progress"), 0u);
    qt::SetThemesActive(true);
    ASSERT_TRUE(IsThemeActive());
    EXPECT_EQ(OpenThemeData(0, "Button"), 0u);
    // The class name matches in capitals too.
    const ThemeHandle theme = OpenThemeData(0, "PROGRESS");
    ASSERT_NE(theme, 0u);

    Canvas canvas(60, 16);
    const Rect bar{0, 0, 60, 16};
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc(), PP_BAR, 0, bar, &bar), S_OK);
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc(), PP_CHUNK, 2, Rect{3, 3, 30, 13}, nullptr), S_OK);
    int drawn = 0;
    for (int x = 0; x < 60; ++x) drawn += canvas.at(x, 8) != Black;
    // The chunk covers only 27 columns, 3 to 29, so more than 30 drawn pixels in this row means
    // that the bar itself was drawn as well.
    EXPECT_GT(drawn, 30);
    EXPECT_EQ(DrawThemeBackground(theme, nullptr, PP_BAR, 0, bar, nullptr), E_FAIL);
    EXPECT_EQ(CloseThemeData(theme), S_OK);
    EXPECT_EQ(CloseThemeData(theme), E_HANDLE);
    // The same call succeeded before closing, so it is the closed handle that is refused.
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc(), PP_BAR, 0, bar, nullptr), E_HANDLE);
}

}  // namespace
