/*
 * Checks the popup window itself, with a fake download behind it and the real cursor moved by the
 * tests. Timer handlers are called directly, so no test waits for an interval. ShowInfo puts the
 * popup into waiting, Timer2_Timer shows it if the cursor is over the list, and Timer1_Timer then
 * redraws it or closes it. Drawing is checked by grabbing widgets into images and reading single
 * pixels.
 */
#include "popup/qt/Form2.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <vector>

#include "platform/qt/ImageList.h"
#include "popup/MapLayout.h"
#include "popup/qt/PictureBox.h"
#include "support/QtTestApplication.h"

namespace popup::qt {
namespace {

// A download whose fields a test changes directly; the popup reads them through the interface, so
// a change shows at the next redraw.
class FakeDownload : public PopupDownload {
public:
    std::string FileName() const override { return name; }
    std::string FileSize() const override { return size; }
    int ConnectionCount() const override { return static_cast<int>(spans.size()); }
    // Connections count from 1. A number of 0 or one past the end makes at() throw, so a wrong
    // loop in the popup fails loudly.
    ConnectionSpan Connection(int n) const override { return spans.at(static_cast<std::size_t>(n - 1)); }

    std::string name = "archivo.iso";
    std::string size = "4000";
    std::vector<ConnectionSpan> spans;
};

class Form2Test : public testing::Test {
protected:
    Form2Test() {
        // The list covers 500 x 300 from the corner, so (100, 100) is over it and (700, 700) is
        // not.
        list.setGeometry(0, 0, 500, 300);
        list.show();
        QPixmap green(16, 16);
        green.fill(Qt::green);
        icons.Add(QIcon(green), "ABCDEFGHI");
    }

    // Waits for the pointer over the list, then shows (Timer2's tick, run at once).
    void ShowOverList(QPoint pointer = {100, 100}) {
        // The cursor has to be in place before the tick below, which decides by its position.
        QCursor::setPos(pointer);
        popup.ShowInfo(1, &list, download, icons, "ABCDEFGHI");
        ASSERT_EQ(popup.State(), PopupState::Waiting);
        popup.Timer2_Timer();
        ASSERT_EQ(popup.State(), PopupState::Shown);
    }

    QImage Map() { return popup.Picture2->grab().toImage(); }
    // The middle of a cell's tile in the map.
    QColor CellColor(const QImage& map, int cell) {
        // Cells are 8 x 10 pixels apart. Offsets 3 and 4 avoid the grey line at y offset 1 and the
        // white gap at x offset 7.
        return map.pixelColor(CellMapX(cell) + 3, CellMapY(cell) + 4);
    }

    // Members are built in this order, and the application has to exist before the first widget,
    // list.
    QApplication& app = testsupport::QtTestApplication();
    QWidget list;
    platform::qt::ImageList icons{16, 16};
    FakeDownload download;
    // Starts at a value other than 0, so a call of the popup's callback can be seen.
    int lastItemIndex = 7;
    // Declared last and so destroyed first, while the list, icons and download it was given still
    // exist.
    Form2 popup{[this] { lastItemIndex = 0; }};
};

// Bounds and not exact colours, so small differences in shade pass while the tile kinds stay
// distinct.
bool Blue(const QColor& c) { return c.blue() > 200 && c.red() < 80 && c.green() < 140; }
bool Red(const QColor& c) { return c.red() > 200 && c.green() < 140 && c.blue() < 140; }
bool White(const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }
bool Grey(const QColor& c) {
    return c.red() == c.green() && c.green() == c.blue() && c.red() > 100 && c.red() < 220;
}

TEST_F(Form2Test, FramelessTopmostToolThatNeverTakesTheFocus) {
    const Qt::WindowFlags flags = popup.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // The mask strips the hint flags and leaves the window type alone for the comparison.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(popup.Label1->font().family(), "Times New Roman");
    EXPECT_TRUE(popup.Label1->font().bold());
    EXPECT_EQ(popup.Label1->font().pointSize(), 12);

    ShowOverList();
    EXPECT_TRUE(popup.isVisible());
    // The tolerance is wider than one step of 1/255, about 0.004, so rounding of the stored
    // opacity passes.
    EXPECT_NEAR(popup.windowOpacity(), 220.0 / 255.0, 0.01);
    EXPECT_EQ(popup.size(), QSize(336, 220));
    EXPECT_EQ(popup.Picture2->geometry(), QRect(8, 32, 320, 180));
    EXPECT_EQ(popup.Label1->text(), "archivo.iso");
    EXPECT_EQ(popup.pos(), QPoint(116, 116));
    EXPECT_EQ(popup.Timer1.Interval(), 500);
    // Once shown, the waiting timer is off and the redraw timer has taken over.
    EXPECT_TRUE(popup.Timer1.Enabled());
    EXPECT_FALSE(popup.Timer2.Enabled());
    EXPECT_FALSE(popup.isActiveWindow());
}

TEST_F(Form2Test, MapCellsShowDoneHeadAndEmpty) {
    // Of 4000 bytes, the first range covers cells 0 to 359. Half of it is done: cells 0 to 179
    // blue, the head on 180, white from 181. The second range fills 360 to 719.
    download.spans = {{0, 2000, 50}, {2000, 4000, 100}};
    ShowOverList();
    const QImage map = Map();
    ASSERT_EQ(map.size(), QSize(320, 180));
    EXPECT_TRUE(Blue(CellColor(map, 0))) << CellColor(map, 0).name().toStdString();
    EXPECT_TRUE(Blue(CellColor(map, 179)));
    EXPECT_TRUE(Red(CellColor(map, 180))) << CellColor(map, 180).name().toStdString();
    EXPECT_TRUE(White(CellColor(map, 181)));
    EXPECT_TRUE(Grey(map.pixelColor(CellMapX(181), CellMapY(181) + 1)))
        << map.pixelColor(CellMapX(181), CellMapY(181) + 1).name().toStdString();
    EXPECT_TRUE(White(map.pixelColor(CellMapX(181) + 7, CellMapY(181) + 4)));  // the gap between cells
    for (int cell : {360, 500, 719}) EXPECT_TRUE(Blue(CellColor(map, cell))) << cell;  // finished: no head

    // The next tick draws the progress made meanwhile.
    download.spans[0].Percentage = 100;
    // Without the cursor over the list, the tick would close the popup and not redraw it.
    QCursor::setPos(100, 100);
    popup.Timer1_Timer();
    EXPECT_TRUE(Blue(CellColor(Map(), 180)));
}

TEST_F(Form2Test, AnUnknownSizeShowsTheEmptyMap) {
    download.size = "0";
    // With size 0 no cell can be computed, so not even a head appears on cell 0.
    download.spans = {{0, 0, 0}};
    ShowOverList();
    const QImage map = Map();
    for (int cell : {0, 1, 360, 719}) EXPECT_TRUE(White(CellColor(map, cell))) << cell;
}

TEST_F(Form2Test, TheIconSitsInItsFramedBox) {
    ShowOverList();
    const QImage box = popup.PicIcon->grab().toImage();
    EXPECT_EQ(box.size(), QSize(25, 25));
    // The 16-pixel icon sits 4 pixels in, so (10, 10) is icon, (2, 2) the background around it and
    // (0, 0) the frame.
    EXPECT_EQ(box.pixelColor(10, 10), QColor(Qt::green));
    const platform::ColorRef window = platform::GetSysColor(platform::COLOR_WINDOW);
    EXPECT_EQ(box.pixelColor(2, 2), QColor(platform::RedOf(window), platform::GreenOf(window), platform::BlueOf(window)));
    const platform::ColorRef shadow = platform::GetSysColor(platform::COLOR_BTNSHADOW);
    EXPECT_EQ(box.pixelColor(0, 0), QColor(platform::RedOf(shadow), platform::GreenOf(shadow), platform::BlueOf(shadow)));
}

TEST_F(Form2Test, StaysBesideThePointerOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The list fills the screen, so a pointer near the corner still counts as over it.
    list.setGeometry(screen);
    // right() is the last column inside the screen, so 9 less leaves 10 pixels, too few for the
    // popup.
    ShowOverList({screen.right() - 9, screen.bottom() - 9});
    EXPECT_EQ(popup.geometry().right(), screen.right());
    EXPECT_EQ(popup.geometry().bottom(), screen.bottom());
}

TEST_F(Form2Test, WaitsUntilThePointerIsOverTheList) {
    QCursor::setPos(700, 700);
    popup.ShowInfo(1, &list, download, icons, "ABCDEFGHI");
    EXPECT_EQ(popup.Timer2.Interval(), 1000);
    EXPECT_TRUE(popup.Timer2.Enabled());
    // A tick away from the list changes nothing; the popup goes on waiting and a later tick can
    // show it.
    popup.Timer2_Timer();
    EXPECT_EQ(popup.State(), PopupState::Waiting);
    EXPECT_FALSE(popup.isVisible());
    QCursor::setPos(100, 100);
    popup.Timer2_Timer();
    EXPECT_TRUE(popup.isVisible());
}

TEST_F(Form2Test, ClosesWhenThePointerLeavesTheList) {
    ShowOverList();
    QCursor::setPos(700, 700);
    popup.Timer1_Timer();
    EXPECT_EQ(popup.State(), PopupState::Closed);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.Timer1.Enabled());
    // Leaving the list runs the callback, which resets the index; closing by touch, tested next,
    // does not.
    EXPECT_EQ(lastItemIndex, 0);
    EXPECT_EQ(popup.ShownKey(), "");
}

TEST_F(Form2Test, ClosesWhenThePointerTouchesIt) {
    ShowOverList();
    // The event goes to the popup itself, which is what counts as touching it.
    QTest::mouseMove(&popup, QPoint(50, 50));
    EXPECT_EQ(popup.State(), PopupState::Closed);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(lastItemIndex, 7);  // the same row shows no popup until the pointer moves on
}

TEST_F(Form2Test, ShowInfoWhileShownMovesAtOnce) {
    ShowOverList();
    FakeDownload other;
    other.name = "otro.zip";
    QCursor::setPos(200, 150);
    popup.ShowInfo(1, &list, other, icons, "ABCDEFGHI");
    EXPECT_EQ(popup.State(), PopupState::Shown);
    // The new place is the new pointer plus 16: 200 + 16 and 150 + 16, with no second wait.
    EXPECT_EQ(popup.pos(), QPoint(216, 166));
    EXPECT_EQ(popup.Label1->text(), "otro.zip");
    // The popup outlives this test's local download, so it is closed while that still exists.
    popup.ClosePopup();
}

}  // namespace
}  // namespace popup::qt
