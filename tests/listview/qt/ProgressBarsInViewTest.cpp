// The bars as they appear in a real list view, read back from its pixels.
#include <QImage>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "listview/ListRowStore.h"
#include "listview/modLVState.h"
#include "listview/qt/QtListView.h"
#include "listview/qt/cListViewProgress.h"
#include "platform/qt/QtTheme.h"
#include "support/QtTestApplication.h"

namespace {

using namespace listview;
using listview::qt::cListViewProgress;
using listview::qt::QtListView;

// Zero-based, so this is the fourth column, "Progreso".
constexpr int PROGRESS = 3;

// qRgb sets alpha to 255, which makes the result comparable with what At returns.
QRgb ToRgb(platform::ColorRef c) { return qRgb(platform::RedOf(c), platform::GreenOf(c), platform::BlueOf(c)); }

class ProgressBarsInViewTest : public ::testing::Test {
protected:
    // Widgets need an application object, so it must exist before SetUp builds the first view.
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    void SetUp() override {
        store_ = std::make_unique<ListRowStore>();
        for (const char* header : {"Nombre", "Tipo", "Estado", "Progreso"})
            store_->AddColumn(header, ColumnAlign::Left, 100);
        view_ = std::make_unique<QtListView>(*store_);
        view_->resize(480, 200);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        // The painter is attached last, to the store's window handle, once the view is shown and
        // exposed, so it joins a list that is already being rendered.
        painter_ = std::make_unique<cListViewProgress>();
        painter_->SetSubItemProgress(PROGRESS);
        ASSERT_TRUE(painter_->SubClassListView(store_->hWnd()));
    }

    // Reverse order of construction: the painter lets go of the window first, and the view goes
    // before the store it refers to. The theme switch is global, so it is put back for the next
    // test.
    void TearDown() override {
        painter_.reset();
        view_.reset();
        store_.reset();
        platform::qt::SetThemesActive(true);
    }

    // The progress text decides the bar's length, and the indent tells a download row (0) from a
    // connection row (1), which is filled in another colour.
    int AddRow(const char* progress, int indent = 0) {
        const int row = store_->AddRow("", "fichero.zip");
        store_->SetText(row, PROGRESS, progress);
        LVSetStateAndIndent(store_->hWnd(), row, indent, 0);
        return row;
    }
    // The message takes its question in the rectangle it fills: top carries the sub-item and left
    // the part wanted. The answer's right and bottom are exclusive, so plain differences give the
    // QRect its width and height.
    QRect Cell(int row) const {
        ListRect r;
        r.top = PROGRESS;
        r.left = LVIR_LABEL;
        platform::SendMessage(store_->hWnd(), LVM_GETSUBITEMRECT, static_cast<platform::WParam>(row),
                              reinterpret_cast<platform::LParam>(&r));
        return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    QImage Grab() const { return view_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The unused byte of an RGB32 pixel is forced to 255 so that whole values can be compared.
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

    std::unique_ptr<ListRowStore> store_;
    std::unique_ptr<QtListView> view_;
    std::unique_ptr<cListViewProgress> painter_;
};

TEST_F(ProgressBarsInViewTest, BarsShowFrameFillAndColourByRow) {
    const int half = AddRow("50");
    const int done = AddRow("100");
    const int connection = AddRow("50", 1);
    const int empty = AddRow("");
    const QImage image = Grab();

    const QRgb frame = ToRgb(painter_->BorderColor());
    const QRgb inside = ToRgb(painter_->BackColor());
    const QRgb base = view_->viewport()->palette().color(QPalette::Base).rgb();
    // A part-filled download is blue and a finished one green, while a connection row is pale
    // yellow; 50 appears twice to show that the indent alone changes the colour.
    const struct {
        int row;
        QRgb fill;
    } bars[] = {{half, qRgb(0, 153, 255)}, {done, qRgb(0, 255, 0)}, {connection, qRgb(255, 255, 204)}};
    for (const auto& bar : bars) {
        const QRect cell = Cell(bar.row);
        const int mid = cell.center().y();
        SCOPED_TRACE(bar.row);
        EXPECT_EQ(At(image, cell.left(), mid), frame);
        EXPECT_EQ(At(image, cell.right(), mid), frame);
        EXPECT_EQ(At(image, cell.left() + 10, cell.top() + 1), frame);       // top of the bar
        EXPECT_EQ(At(image, cell.left() + 10, cell.bottom() - 1), frame);    // its bottom
        EXPECT_EQ(At(image, cell.left() + 10, cell.top()), base);            // the pixel row above it is the list's
        // Three pixels in is past the frame but well left of the centred label, so this reads the
        // fill.
        EXPECT_EQ(At(image, cell.left() + 3, mid), bar.fill);
    }
    // Half filled: inside 98, fill 49 pixels from the frame.
    const QRect cell = Cell(half);
    // The cell is 100 wide and the frame takes one pixel on each side, leaving 98, of which half
    // is 49. The fill thus covers left + 1 to left + 49, and left + 50 is the first empty pixel.
    // The probe stays near the top because the label is centred on these columns.
    EXPECT_EQ(At(image, cell.left() + 49, cell.top() + 3), qRgb(0, 153, 255));
    EXPECT_EQ(At(image, cell.left() + 50, cell.top() + 3), inside);
    EXPECT_EQ(At(image, Cell(done).right() - 1, Cell(done).top() + 3), qRgb(0, 255, 0));

    // No text, no bar: the cell is the list's background.
    const QRect blank = Cell(empty);
    for (int x = blank.left(); x <= blank.right(); ++x)
        for (int y = blank.top(); y <= blank.bottom(); ++y) ASSERT_EQ(At(image, x, y), base) << x << "," << y;
}

TEST_F(ProgressBarsInViewTest, OnlyTheLabelIsWrittenOverTheBar) {
    // The value reads as 0, so there is no fill, and any pixel that differs from the background
    // must be text.
    const int row = AddRow("0 de 100");
    const QRect cell = Cell(row);
    // One pixel of frame is cut from the sides, and two pixels from top and bottom, where the bar
    // also leaves a one-pixel margin.
    const QRect inner = cell.adjusted(1, 2, -1, -2);
    const QRgb inside = ToRgb(painter_->BackColor());

    // Without the label the inside is plain: the list's own text never shows.
    painter_->SetTextVisible(false);
    QImage image = Grab();
    for (int x = inner.left(); x <= inner.right(); ++x)
        for (int y = inner.top(); y <= inner.bottom(); ++y) ASSERT_EQ(At(image, x, y), inside) << x << "," << y;

    // With it, text lies only around the centre, where "0 %" goes.
    painter_->SetTextVisible(true);
    image = Grab();
    // The limits start crossed over, so if no text pixel is found left stays greater than right
    // and the assertion below fails.
    int left = cell.right(), right = cell.left();
    for (int x = inner.left(); x <= inner.right(); ++x)
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            if (At(image, x, y) != inside) left = std::min(left, x), right = std::max(right, x);
    ASSERT_LT(left, right) << "no label";
    EXPECT_NEAR((left + right) / 2.0, cell.center().x(), 3.0);
    EXPECT_LT(right - left, cell.width() / 2);  // "0 %", not "0 de 100" beside it
}

// The refresh rewrites one cell: only that cell is painted again, on screen,
// and its bar shows the new value while the others stay as they were.
TEST_F(ProgressBarsInViewTest, ARewrittenCellRepaintsItsBarOnScreen) {
    for (int i = 0; i < 3; ++i) AddRow("50");
    QCoreApplication::processEvents();
    // The first full paint must be over before the cell changes, otherwise it could draw the new
    // value and hide a missing update.
    QTest::qWait(20);
    store_->SetText(1, PROGRESS, "100");
    QCoreApplication::processEvents();
    QTest::qWait(20);
    const QPoint origin = view_->viewport()->mapTo(view_.get(), QPoint(0, 0));
    // Reads what is already on screen. Grabbing the widget would render it afresh and show the
    // right bar even if the cell had never been repainted.
    const QImage screen = view_->screen()->grabWindow(view_->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(screen.isNull());
    for (int row : {0, 1, 2}) {
        // The captured window includes the header and borders, so viewport positions are shifted
        // by the viewport's origin.
        const QRect cell = Cell(row).translated(origin);
        EXPECT_EQ(At(screen, cell.left() + 3, cell.center().y()), row == 1 ? qRgb(0, 255, 0) : qRgb(0, 153, 255))
            << row;
        // Pixel 90 lies beyond the half mark, so it is filled only in the row that went to 100.
        EXPECT_EQ(At(screen, cell.left() + 90, cell.center().y()), row == 1 ? qRgb(0, 255, 0) : ToRgb(painter_->BackColor()))
            << row;
    }
}

TEST_F(ProgressBarsInViewTest, NoEraseBackGroudKeepsTheListFromErasing) {
    EXPECT_EQ(platform::SendMessage(store_->hWnd(), platform::WM_ERASEBKGND, 0, 0), 1);
    painter_->SetNoEraseBackGroud(true);
    EXPECT_EQ(platform::SendMessage(store_->hWnd(), platform::WM_ERASEBKGND, 0, 0), 0);
}

TEST_F(ProgressBarsInViewTest, ThemedBarsFollowTheStyleAndClassicStaysWithoutOne) {
    const int connection = AddRow("50", 1);
    const QRect cell = Cell(connection);
    // Ten pixels in lies inside the half-filled part and left of the label.
    const QPoint probe(cell.left() + 10, cell.center().y());

    platform::qt::SetThemesActive(false);
    painter_->SetUseWindowsTheme(true);
    EXPECT_EQ(At(Grab(), probe.x(), probe.y()), qRgb(255, 255, 204));  // classic: no style to draw with

    platform::qt::SetThemesActive(true);
    // The setting is already on from the classic step, so it goes off and on again to make the
    // painter look for a theme now that styles are available.
    painter_->SetUseWindowsTheme(false);
    painter_->SetUseWindowsTheme(true);
    const QImage themed = Grab();
    EXPECT_NE(At(themed, probe.x(), probe.y()), qRgb(255, 255, 204));  // the style's chunk, not the classic fill
    // Also differs from the list's background, so the style did draw something there.
    EXPECT_NE(At(themed, probe.x(), probe.y()), view_->viewport()->palette().color(QPalette::Base).rgb());

    painter_->SetUseWindowsTheme(false);
    EXPECT_EQ(At(Grab(), probe.x(), probe.y()), qRgb(255, 255, 204));

    // A colour change opens the theme again, and finds none once styles are off.
    painter_->SetUseWindowsTheme(true);
    platform::qt::SetThemesActive(false);
    EXPECT_NE(At(Grab(), probe.x(), probe.y()), qRgb(255, 255, 204));  // the open theme still draws
    QPalette palette = view_->palette();
    // The new base colour only serves to make the palette change reach the painter; the connection
    // row's own fill is expected to stay the same.
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    view_->setPalette(palette);
    EXPECT_EQ(At(Grab(), probe.x(), probe.y()), qRgb(255, 255, 204));
}

}  // namespace
