// The list view with the progress painter on it: bars in the rendered rows.
#include "listview/qt/cListViewProgress.h"
// (the subclasser's header first: its field "slots" meets Qt's keyword macro)
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "listview/ListRowStore.h"
#include "listview/qt/QtListView.h"
#include "platform/SystemColors.h"
#include "support/QtTestApplication.h"

namespace {

using namespace listview;

TEST(QtListViewProgressTest, BarsAppearInTheRenderedRows) {
    testsupport::QtTestApplication();
    ListRowStore store;
    for (const char* header : {"Nombre", "Tipo", "Estado", "Progreso", "Velocidad"})
        store.AddColumn(header, ColumnAlign::Centre, 104);
    qt::QtListView view(store);
    view.resize(600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    qt::cListViewProgress painter;
    painter.SetSubItemProgress(3);
    painter.SetTextVisible(false);
    ASSERT_TRUE(painter.SubClassListView(store.hWnd()));
    store.AddRow("ABCDEFGHI", "a.zip");
    store.SetText(0, 3, "50");
    store.AddRow("BCDEFGHIJ", "b.zip");
    store.SetText(1, 3, "100");
    store.AddRow("CDEFGHIJK", "c.zip");  // no progress text: no bar
    QTest::qWait(30);
    const QImage image = view.viewport()->grab().toImage();

    const platform::ColorRef back = platform::GetSysColor(platform::COLOR_BTNFACE);
    const QColor backColor(platform::RedOf(back), platform::GreenOf(back), platform::BlueOf(back));
    const QColor blue(0, 153, 255);
    const QColor green(0, 255, 0);
    // Inside the frame (one pixel in, below the bar's one-pixel margin): only
    // fill and background, the fill in proportion.
    auto inside = [&](int row) { return view.CellRect(row, 3).adjusted(1, 2, -1, -2); };
    int blueCount = 0, other = 0;
    for (int y = inside(0).top(); y <= inside(0).bottom(); ++y)
        for (int x = inside(0).left(); x <= inside(0).right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            blueCount += c == blue;
            other += c != blue && c != backColor;
        }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(blueCount, 51 * inside(0).height());  // inside 102 at 50 %
    EXPECT_EQ(image.pixelColor(inside(1).center()), green);
    EXPECT_EQ(image.pixelColor(view.CellRect(2, 3).center()), view.palette().color(QPalette::Base));
    painter.StopSubClass();
}

}  // namespace
