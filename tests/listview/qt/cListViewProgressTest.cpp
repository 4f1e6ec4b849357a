// The painter on a list window whose paint target is a picture, so that the
// protecting pass's areas and the bars can be read without a view.
#include "listview/qt/cListViewProgress.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "listview/ListRowStore.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtDeviceContext.h"
#include "support/QtTestApplication.h"

namespace {

using listview::ListRect;
using listview::ListRowStore;
using listview::qt::cListViewProgress;
using platform::Rect;

// Paints into a picture: the update area is what the test says, and
// everything the painter validates or invalidates is kept.
class PictureTarget : public platform::PaintTarget {
public:
    PictureTarget() : image_(400, 120, QImage::Format_RGB32), painter_(&image_), dc_(painter_) { image_.fill(Qt::white); }
    ~PictureTarget() override { painter_.end(); }

    Rect area;
    std::vector<Rect> validated;
    std::vector<Rect> invalidated;
    QRgb Pixel(int x, int y) const { return image_.pixel(x, y) & 0xFFFFFF; }

    platform::DeviceContext* BeginPaint(platform::PaintStruct& ps) override {
        ps.paint = area;
        return &dc_;
    }
    void EndPaint(const platform::PaintStruct&) override {}
    platform::DeviceContext* GetDC() override { return &dc_; }
    void ReleaseDC(platform::DeviceContext*) override {}
    void InvalidateRect(const Rect* rect, bool) override { invalidated.push_back(*rect); }
    void ValidateRect(const Rect* rect) override { validated.push_back(*rect); }

private:
    QImage image_;
    QPainter painter_;
    platform::qt::QtDeviceContext dc_;
};

class cListViewProgressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    void SetUp() override {
        platform::SetMessageBoxHook([this](const std::string& text, const std::string&) { boxes.push_back(text); });
        for (const char* header : {"Nombre", "Tipo", "Estado", "Progreso"}) store.AddColumn(header, listview::ColumnAlign::Left, 90);
        platform::SetPaintTarget(store.hWnd(), &target);
    }
    void TearDown() override {
        platform::SetPaintTarget(store.hWnd(), nullptr);
        platform::SetMessageBoxHook({});
    }

    void AddRows(std::initializer_list<const char*> progress) {
        for (const char* text : progress) store.SetText(store.AddRow("", "fichero.zip"), 3, text);
    }
    Rect Cell(int row) {
        ListRect r;
        r.top = 3;
        r.left = listview::LVIR_LABEL;
        platform::SendMessage(store.hWnd(), listview::LVM_GETSUBITEMRECT, static_cast<platform::WParam>(row),
                              reinterpret_cast<platform::LParam>(&r));
        return {r.left, r.top, r.right, r.bottom};
    }

    ListRowStore store;
    PictureTarget target;
    std::vector<std::string> boxes;
};

bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(cListViewProgressTest, AttachesOnceUntilStopped) {
    cListViewProgress painter;
    EXPECT_TRUE(painter.SubClassListView(store.hWnd()));
    EXPECT_FALSE(painter.SubClassListView(store.hWnd()));
    painter.StopSubClass();
    EXPECT_TRUE(painter.SubClassListView(store.hWnd()));
    EXPECT_TRUE(boxes.empty());

    cListViewProgress other;
    EXPECT_FALSE(other.SubClassListView(0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Invalid window handle.");
}

TEST_F(cListViewProgressTest, AListDestroyedWhileAttachedEndsTheSubclassByItself) {
    cListViewProgress painter;
    {
        ListRowStore gone("ListView2");
        ASSERT_TRUE(painter.SubClassListView(gone.hWnd()));
    }
    EXPECT_FALSE(painter.SubClassListView(store.hWnd()));  // still attached until stopped
    painter.StopSubClass();
    EXPECT_TRUE(painter.SubClassListView(store.hWnd()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(cListViewProgressTest, ColoursAreTranslatedWhenSet) {
    platform::SetSysColor(platform::COLOR_BTNFACE, platform::Rgb(1, 2, 3));
    cListViewProgress painter;
    EXPECT_EQ(painter.BackColor(), platform::Rgb(1, 2, 3));
    platform::SetSysColor(platform::COLOR_BTNFACE, platform::Rgb(4, 5, 6));
    EXPECT_EQ(painter.BackColor(), platform::Rgb(1, 2, 3));  // kept as it was when set
    painter.SetBorderColor(platform::OleSystemColor(platform::COLOR_BTNFACE));
    EXPECT_EQ(painter.BorderColor(), platform::Rgb(4, 5, 6));
    painter.SetTextColor(platform::Rgb(9, 8, 7));
    EXPECT_EQ(painter.TextColor(), platform::Rgb(9, 8, 7));
    painter.SetFillColor(0x01000000);  // a palette code: not translated, not stored
    EXPECT_EQ(painter.FillColor(), platform::Rgb(0, 255, 0));
    platform::ResetSysColors();
}

TEST_F(cListViewProgressTest, CellTextsComeBackCutTo31Characters) {
    cListViewProgress painter;
    AddRows({""});
    painter.SetSubItemText(store.hWnd(), 0, 3, std::string(40, 'x'));
    EXPECT_EQ(store.Text(0, 3), std::string(40, 'x'));
    EXPECT_EQ(painter.GetSubItemText(store.hWnd(), 0, 3), std::string(31, 'x'));
    painter.SetSubItemText(store.hWnd(), 0, 3, "57");
    EXPECT_EQ(painter.GetSubItemText(store.hWnd(), 0, 3), "57");
    EXPECT_EQ(painter.GetSubItemText(store.hWnd(), 5, 3), "");  // no such row
    EXPECT_EQ(painter.GetSubItemText(0, 0, 3), "");             // no such list
}

TEST_F(cListViewProgressTest, ProtectingPassTakesOutTheBarsInsideThePaintArea) {
    AddRows({"10", "", "100", "50", "7"});
    cListViewProgress painter;
    painter.SetSubItemProgress(3);
    ASSERT_TRUE(painter.SubClassListView(store.hWnd()));
    // The area ends inside row 4: its bar is left to the list, the rest stay protected.
    target.area = {0, 0, 400, Cell(3).bottom + 5};
    platform::SendMessage(store.hWnd(), platform::WM_PAINT, 0, 0);

    ASSERT_EQ(target.invalidated.size(), 1u);
    EXPECT_TRUE(target.invalidated[0] == target.area);  // the list still paints the whole area
    const Rect cell0 = Cell(0), cell2 = Cell(2), cell3 = Cell(3);
    ASSERT_EQ(target.validated.size(), 3u);
    EXPECT_TRUE(target.validated[0] == (Rect{cell0.left, cell0.top + 1, cell0.right, cell0.bottom - 1}));
    EXPECT_TRUE(target.validated[1] == (Rect{cell2.left, cell2.top + 1, cell2.right, cell2.bottom - 1}));
    EXPECT_TRUE(target.validated[2] == (Rect{cell3.left, cell3.top + 1, cell3.right, cell3.bottom - 1}));

    // The painting pass drew every bar, row 4's too: blue, green, nothing on the empty row.
    const int mid = (cell0.top + cell0.bottom) / 2;
    EXPECT_EQ(target.Pixel(cell0.left + 2, mid), 0x0099FFu);
    EXPECT_EQ(target.Pixel(cell2.left + 2, (cell2.top + cell2.bottom) / 2), 0x00FF00u);
    EXPECT_EQ(target.Pixel(Cell(1).left + 2, (Cell(1).top + Cell(1).bottom) / 2), 0xFFFFFFu);
    EXPECT_EQ(target.Pixel(Cell(4).left + 2, (Cell(4).top + Cell(4).bottom) / 2), 0x0099FFu);

    // Detached, the list paints alone.
    painter.StopSubClass();
    target.validated.clear();
    platform::SendMessage(store.hWnd(), platform::WM_PAINT, 0, 0);
    EXPECT_TRUE(target.validated.empty());
}

}  // namespace
