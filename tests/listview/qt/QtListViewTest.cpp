// Before any Qt header: its field "slots" meets Qt's keyword macro.
#include "listview/WindowSubclasser.h"
#include "listview/qt/QtListView.h"

#include <QHeaderView>
#include <QStyle>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "listview/ColumnText.h"
#include "listview/ListRowStore.h"
#include "listview/modLVState.h"
#include "platform/Paint.h"
#include "platform/qt/ImageList.h"
#include "platform/qt/QtDeviceContext.h"
#include "platform/qt/QtScreen.h"
#include "support/QtTestApplication.h"

namespace {

using namespace listview;
using listview::qt::QtListView;
using platform::qt::ImageList;

// A single flat colour lets one sampled pixel tell which picture was drawn. The size matches the
// 16 by 16 image lists of the fixture.
QIcon Solid(QColor color) {
    QPixmap p(16, 16);
    p.fill(color);
    return QIcon(p);
}

struct ColumnSpec {
    const char* header;
    ColumnAlign align;
    // Width in twips, 1440 to the inch, converted to pixels when the column is added.
    int twips;
};

// The download list's columns.
const ColumnSpec kColumns[] = {
    {"Nombre", ColumnAlign::Left, 1440},    {"Tipo", ColumnAlign::Centre, 1440},
    {"Estado", ColumnAlign::Left, 1200},    {"Progreso", ColumnAlign::Centre, 1440},
    {"Velocidad", ColumnAlign::Right, 1440}, {"Tiempo restante", ColumnAlign::Right, 1200},
    {"Descargado", ColumnAlign::Right, 1440}, {"URL", ColumnAlign::Left, 4000},
};

class QtListViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    // Columns and style are in place before the view is built, so it has to take them over from
    // the store rather than hear of each change.
    void SetUp() override {
        store_ = std::make_unique<ListRowStore>();
        for (const ColumnSpec& c : kColumns)
            store_->AddColumn(c.header, c.align, platform::qt::TwipsToPixelsX(c.twips));
        store_->SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        view_ = std::make_unique<QtListView>(*store_);
        view_->resize(700, 300);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    void TearDown() override {
        view_.reset();  // before the store it renders
        store_.reset();
    }

    // Two rows with marks: a download row (indent 0, expand mark) and a
    // connection row (indent 1, collapse mark), state images red and blue,
    // small icons green.
    void AddMarkedRows() {
        // Picture numbers for states count from one, since 0 means no mark: state 1 shows the red
        // picture added first and state 2 the blue one.
        states_.Add(Solid(Qt::red));
        states_.Add(Solid(Qt::blue));
        icons_.Add(Solid(Qt::green));
        LVSetStateImageList(hwnd(), states_.Handle(), LVSIL_STATE);
        store_->SetImageList(LVSIL_SMALL, icons_.Handle());
        store_->AddRow("ABCDEFGHI", "archivo.zip", 0);
        store_->AddRow("", "archivo.zip", 0);
        LVSetStateAndIndent(hwnd(), 0, 0, 1);
        LVSetStateAndIndent(hwnd(), 1, 1, 2);
    }

    QImage Grab() { return view_->viewport()->grab().toImage(); }

    platform::WindowHandle hwnd() const { return store_->hWnd(); }

    // The list is given only the handles of these, so they live in the fixture and outlast the
    // view, which TearDown destroys first.
    ImageList states_{16, 16};
    ImageList icons_{16, 16};
    std::unique_ptr<ListRowStore> store_;
    std::unique_ptr<QtListView> view_;
};

TEST_F(QtListViewTest, HeadersShowTheColumnsWithTheirWidthsAndAlignments) {
    QHeaderView* header = view_->Header();
    // Stops the test here on a wrong count, because the loop below indexes eight expected values.
    ASSERT_EQ(header->count(), 8);
    const Qt::Alignment expected[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignLeft,  Qt::AlignHCenter,
                                      Qt::AlignRight, Qt::AlignRight,  Qt::AlignRight, Qt::AlignLeft};
    // 96 dots per inch offscreen: 15 twips a pixel, 4000 twips round to 267.
    const int widths[] = {96, 96, 80, 96, 96, 80, 96, 267};
    for (int c = 0; c < 8; ++c) {
        // A caption that does not fit its column is shown shortened with "…", whole in its tool tip.
        const QString full = QString::fromUtf8(kColumns[c].header);
        const QString shown = header->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(header->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), full) << c;
        // The caption may use the section's width less the padding on both sides; whether it
        // should be shortened is decided with the header's own font, so the test holds for any
        // font.
        const int room = header->sectionSize(c) - 2 * QtListView::TEXT_PADDING;
        if (header->fontMetrics().horizontalAdvance(full) <= room) {
            EXPECT_EQ(shown, full) << c;
        } else {
            // With the ellipsis taken off, what is left must be the beginning of the full caption.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && full.startsWith(shown.chopped(1))) << c;
            EXPECT_LE(header->fontMetrics().horizontalAdvance(shown), room) << c;
        }
        // Vertical alignment bits may be set too, so the comparison below keeps only the
        // horizontal ones.
        const auto align = header->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask, expected[c]) << c;
        EXPECT_EQ(header->sectionSize(c), widths[c]) << c;
    }

    LVSetColumnWidth(hwnd(), 2, 120);  // the list message reaches the header
    EXPECT_EQ(header->sectionSize(2), 120);
    header->resizeSection(3, 50);  // and a drag reaches the store
    EXPECT_EQ(store_->Column(3)->width, 50);
}

// The header is rendered twice, with captions and with them blanked. A pixel column that differs
// between the two images holds caption ink, and the borders, being equal in both, drop out.
TEST_F(QtListViewTest, EachCaptionIsPaintedInsideItsColumnsPaddingSoNeighboursNeverMeet) {
    QHeaderView* header = view_->Header();
    const QImage captions = header->grab().toImage();
    for (int c = 0; c < header->count(); ++c) header->model()->setHeaderData(c, Qt::Horizontal, QString());
    const QImage bare = header->grab().toImage();
    ASSERT_EQ(captions.size(), bare.size());
    int inked = 0;
    for (int x = 0; x < captions.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < captions.height(); ++y) ink = ink || captions.pixel(x, y) != bare.pixel(x, y);
        if (!ink) continue;
        ++inked;
        const int c = header->logicalIndexAt(x);
        // logicalIndexAt gives -1 right of the last section, where no caption may leave ink.
        ASSERT_GE(c, 0) << x;
        // The span is half open: left is the first pixel allowed and right the first one that is
        // not.
        const TextSpan span = ColumnTextSpan(header->sectionViewportPosition(c), header->sectionSize(c));
        EXPECT_GE(x, span.left) << "column " << c;
        EXPECT_LT(x, span.right) << "column " << c;
    }
    EXPECT_GT(inked, 0);  // the captions were painted at all
}

TEST_F(QtListViewTest, HitTestTellsStateImageIconAndText) {
    AddMarkedRows();
    const int h = view_->RowHeight();
    const int y0 = h / 2;
    const int y1 = h + h / 2;
    struct Case {
        int x, y;
        std::int32_t row;
        std::uint32_t flags;
        std::int32_t subItem;
    };
    // Every slot is 16 pixels wide, and both edges are probed in row 0: 0 to 15 is the state
    // image, 16 to 31 the icon, and 32 starts the text. In row 1 all of this moves 16 to the
    // right. The point 96 + 96 + 80 + 10 lies ten pixels into column 3.
    const Case cases[] = {
        {2, y0, 0, LVHT_ONITEMSTATEICON, 0},   {15, y0, 0, LVHT_ONITEMSTATEICON, 0},
        {16, y0, 0, LVHT_ONITEMICON, 0},       {31, y0, 0, LVHT_ONITEMICON, 0},
        {32, y0, 0, LVHT_ONITEMLABEL, 0},      {90, y0, 0, LVHT_ONITEMLABEL, 0},
        {96 + 96 + 80 + 10, y0, 0, LVHT_ONITEMLABEL, 3},
        // one level of indent moves both marks one icon width right
        {8, y1, 1, LVHT_ONITEMLABEL, 0},       {24, y1, 1, LVHT_ONITEMSTATEICON, 0},
        {40, y1, 1, LVHT_ONITEMICON, 0},       {50, y1, 1, LVHT_ONITEMLABEL, 0},
        {8, 2 * h + 2, -1, LVHT_NOWHERE, 0},   // below the rows
        {695, y0, -1, LVHT_NOWHERE, 0},        // right of the columns (the URL column made narrow)
    };
    // The first seven columns take 640 pixels, so a last one of 50 ends at 690 and leaves x = 695
    // outside. At its original 267 it would cover that point.
    LVSetColumnWidth(hwnd(), 7, 50);
    for (const Case& c : cases) {
        HitTestRecord record;
        record.x = c.x;
        record.y = c.y;
        EXPECT_EQ(LVHitTest(hwnd(), record), c.row) << c.x << "," << c.y;
        EXPECT_EQ(record.flags, c.flags) << c.x << "," << c.y;
        EXPECT_EQ(record.item, c.row) << c.x << "," << c.y;
        EXPECT_EQ(record.subItem, c.subItem) << c.x << "," << c.y;
    }
}

// The state image starts at 16 times the indent, the icon 16 further and the label another 16: for
// indent 1 that gives 16, 32 and 48.
TEST_F(QtListViewTest, IndentShiftsStateImageIconAndLabel) {
    AddMarkedRows();
    EXPECT_EQ(view_->StateImageRect(0).left(), 0);
    EXPECT_EQ(view_->SmallIconRect(0).left(), 16);
    EXPECT_EQ(view_->LabelRect(0).left(), 32);
    EXPECT_EQ(view_->StateImageRect(1).left(), 16);
    EXPECT_EQ(view_->SmallIconRect(1).left(), 32);
    EXPECT_EQ(view_->LabelRect(1).left(), 48);
    LVSetStateAndIndent(hwnd(), 1, 2, 2);
    EXPECT_EQ(view_->StateImageRect(1).left(), 32);

    // Without a state image list the marks take no room.
    LVSetStateImageList(hwnd(), 0, LVSIL_STATE);
    // Row 0 still has state 1, but with no list to draw from, its icon moves from 16 to 0. The
    // point at x = 4, once on the mark, now hits the icon.
    EXPECT_EQ(view_->SmallIconRect(0).left(), 0);
    HitTestRecord record;
    record.x = 4;
    record.y = 2;
    LVHitTest(hwnd(), record);
    EXPECT_EQ(record.flags, LVHT_ONITEMICON);
}

TEST_F(QtListViewTest, RenderedRowShowsTheMarksWhereTheHitTestFindsThem) {
    AddMarkedRows();
    const QImage image = Grab();
    const QColor base = view_->palette().color(QPalette::Base);
    EXPECT_EQ(image.pixelColor(view_->StateImageRect(0).center()), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(view_->SmallIconRect(0).center()), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(view_->StateImageRect(1).center()), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(view_->SmallIconRect(1).center()), QColor(Qt::green));
    // Row 1's indent leaves its first icon width blank.
    EXPECT_EQ(image.pixelColor(QPoint(8, view_->RowRect(1).center().y())), base);

    // The mark a click finds is the one drawn there.
    HitTestRecord record;
    record.x = view_->StateImageRect(1).center().x();
    record.y = view_->StateImageRect(1).center().y();
    // The point comes from the drawing side and the answer from the hit test, so this fails if the
    // two ever disagree about the layout.
    ASSERT_EQ(LVHitTest(hwnd(), record), 1);
    std::int32_t indent = -1;
    EXPECT_EQ(LVGetStateAndIndent(hwnd(), 1, indent), 2);
    EXPECT_EQ(indent, 1);

    // Removing the mark clears its picture.
    LVSetStateAndIndent(hwnd(), 0, 0, 0);
    QTest::qWait(20);
    // Background here also shows that the green icon has not slid into the emptied slot, as it
    // does when the whole state image list is removed.
    EXPECT_EQ(Grab().pixelColor(view_->StateImageRect(0).center()), base);
}

TEST_F(QtListViewTest, GeometryMessagesAnswerForTheRenderedRows) {
    for (int i = 0; i < 40; ++i) store_->AddRow("", "fila " + std::to_string(i));
    const int h = view_->RowHeight();
    // Integer division counts only the rows that fit completely; 40 rows are enough to make the
    // view scroll.
    const int perPage = view_->viewport()->height() / h;
    EXPECT_EQ(platform::SendMessage(hwnd(), LVM_GETCOUNTPERPAGE, 0, 0), perPage);
    EXPECT_EQ(platform::SendMessage(hwnd(), LVM_GETTOPINDEX, 0, 0), 0);

    ListRect rect;
    // Input and output share the rectangle: top holds the sub-item and left the requested part
    // until the reply overwrites them.
    rect.top = 3;  // sub-item
    rect.left = LVIR_LABEL;
    ASSERT_EQ(platform::SendMessage(hwnd(), LVM_GETSUBITEMRECT, 2, reinterpret_cast<platform::LParam>(&rect)), 1);
    EXPECT_EQ(rect.left, 96 + 96 + 80);
    // Right is exclusive: column 3 starts at 272, is 96 wide, and so ends at 368.
    EXPECT_EQ(rect.right, 96 + 96 + 80 + 96);
    EXPECT_EQ(rect.top, 2 * h);
    EXPECT_EQ(rect.bottom, 3 * h);

    // The scroll bar counts rows, not pixels, so 5 puts row 5 at the top.
    view_->verticalScrollBar()->setValue(5);
    EXPECT_EQ(platform::SendMessage(hwnd(), LVM_GETTOPINDEX, 0, 0), 5);
    // The earlier reply replaced both inputs, so they are set again before the next question.
    rect.top = 3;
    rect.left = LVIR_LABEL;
    platform::SendMessage(hwnd(), LVM_GETSUBITEMRECT, 5, reinterpret_cast<platform::LParam>(&rect));
    EXPECT_EQ(rect.top, 0);

    LVEnsureVisible(hwnd(), 39, false);
    // Scrolls no further than needed: the last row comes to rest at the bottom of the page. Row 2
    // is then above the page, and the next call brings it to the top.
    EXPECT_EQ(view_->verticalScrollBar()->value(), 40 - perPage);
    EXPECT_EQ(platform::SendMessage(hwnd(), LVM_GETTOPINDEX, 0, 0), 40 - perPage);
    LVEnsureVisible(hwnd(), 2, false);
    EXPECT_EQ(platform::SendMessage(hwnd(), LVM_GETTOPINDEX, 0, 0), 2);
}

// A subclass of the list as the progress painter makes one: before the list
// paints it takes a cell out of the list's painting, after it draws into the
// paint.
struct PaintSubclass {
    // The procedure that was installed before this one; every message is passed on to it. A window
    // procedure is a plain function with no object behind it, so all the state here is static, and
    // a test must reset it before use.
    static inline platform::WindowProc previous = nullptr;
    static inline QRect protectedCell;
    static inline QRect drawnCell;
    static inline std::vector<platform::Rect> paintRects;
    static inline int afterWithContext = 0;

    static platform::LResult Proc(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam w,
                                  platform::LParam l) {
        if (msg != platform::WM_PAINT) return platform::CallWindowProc(previous, hwnd, msg, w, l);
        // BeginPaint marks the update area as painted, so this first round only learns the area.
        // InvalidateRect then puts it back and ValidateRect takes the protected cell out again. In
        // any other order the list would get nothing to paint, or would paint the cell after all.
        platform::PaintStruct ps;
        platform::BeginPaint(hwnd, &ps);
        paintRects.push_back(ps.paint);
        platform::InvalidateRect(hwnd, &ps.paint, false);
        // QRect's right and bottom are the last pixels inside, while a Rect's are the first
        // outside, hence the + 1.
        const platform::Rect cell{protectedCell.left(), protectedCell.top(), protectedCell.right() + 1,
                                  protectedCell.bottom() + 1};
        platform::ValidateRect(hwnd, &cell);
        platform::EndPaint(hwnd, &ps);

        // The list paints here, over what remains of the area. Anything drawn earlier would be
        // covered by the row backgrounds.
        const platform::LResult result = platform::CallWindowProc(previous, hwnd, msg, w, l);

        platform::DeviceContext* dc = platform::GetDC(hwnd);
        // There is a painter only while a paint event is running, so the count records paints that
        // could be drawn on rather than messages received.
        if (QPainter* painter = platform::qt::PainterOf(dc)) {
            ++afterWithContext;
            painter->fillRect(drawnCell, Qt::magenta);
        }
        platform::ReleaseDC(hwnd, dc);
        return result;
    }
};

TEST_F(QtListViewTest, SubclassSeesThePaintBeforeAndAfterTheListPaints) {
    store_->AddRow("ABCDEFGHI", "archivo.zip");
    store_->SetText(0, 3, "57");
    store_->SetText(0, 4, "1,5 KB/s");
    const QColor base = view_->palette().color(QPalette::Base);
    auto textPixels = [&](const QImage& image, const QRect& cell) {
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) n += image.pixelColor(x, y) != base;
        return n;
    };
    const QRect progress = view_->CellRect(0, 3);
    // The cell must show text before it is protected, or finding no text in it later would prove
    // nothing.
    ASSERT_GT(textPixels(Grab(), progress), 0);  // the list paints the number

    PaintSubclass::protectedCell = progress;
    // Keeps the left 36 of the cell's 96 pixels, which is enough to find the magenta afterwards.
    PaintSubclass::drawnCell = view_->CellRect(0, 4).adjusted(0, 0, -60, 0);
    PaintSubclass::paintRects.clear();
    PaintSubclass::afterWithContext = 0;
    // The returned procedure is the only way to the list's own painting, so it has to be kept for
    // Proc to call.
    PaintSubclass::previous = platform::SetWindowProc(hwnd(), &PaintSubclass::Proc);
    view_->viewport()->update();
    QTest::qWait(20);
    const QImage image = Grab();
    EXPECT_EQ(textPixels(image, progress), 0);  // protected: the number is not painted
    // Drawn after the list painted, so the row's own background did not cover it.
    EXPECT_EQ(image.pixelColor(PaintSubclass::drawnCell.center()), QColor(Qt::magenta));
    EXPECT_GT(PaintSubclass::afterWithContext, 0);

    // A changed cell repaints alone; the paint area is that cell's.
    QTest::qWait(20);
    PaintSubclass::paintRects.clear();
    store_->SetText(0, 6, "10 KB de 20 KB");
    QTest::qWait(20);
    ASSERT_FALSE(PaintSubclass::paintRects.empty());
    const QRect changed = view_->CellRect(0, 6);
    // The first paint after the text change is the one that matters, so later ones are not looked
    // at.
    const platform::Rect r = PaintSubclass::paintRects.front();
    EXPECT_EQ(r.left, changed.left());
    EXPECT_EQ(r.right, changed.right() + 1);
    EXPECT_EQ(r.top, changed.top());
    EXPECT_EQ(r.bottom, changed.bottom() + 1);

    // WM_PAINT sent outside a paint event has nothing to draw on: the
    // context is null and the list repaints soon after.
    PaintSubclass::afterWithContext = 0;
    platform::SendMessage(hwnd(), platform::WM_PAINT, 0, 0);
    // Checked before the event loop runs again, so a repaint requested by the message cannot have
    // been counted yet.
    EXPECT_EQ(PaintSubclass::afterWithContext, 0);
    QTest::qWait(20);
    EXPECT_GT(PaintSubclass::afterWithContext, 0);

    view_.reset();  // the view leaves while the subclass sits above it
    // The view was below Proc in the chain, so on leaving it must not put an older procedure back
    // over Proc.
    EXPECT_EQ(platform::GetWindowProc(hwnd()), &PaintSubclass::Proc);
    // This still travels through Proc to the procedure it saved, which has to answer although the
    // view is gone.
    EXPECT_EQ(platform::SendMessage(hwnd(), LVM_GETITEMCOUNT, 0, 0), 1);  // the store still answers
}

TEST_F(QtListViewTest, WindowSubclasserGetsThePaintWithAContextBothTimes) {
    store_->AddRow("ABCDEFGHI", "archivo.zip");
    std::vector<std::pair<bool, bool>> calls;  // before?, had a context?
    // Declared after the list of calls and before the subclasser, so the callback and what it
    // writes to are destroyed only after the subclasser.
    WindowSubclasser::CallbackOwner owner;
    owner.messageCallback = [&](bool before, bool&, platform::LResult&, platform::WindowHandle hwnd, std::uint32_t,
                                platform::WParam, platform::LParam, WindowSubclasser::UserValue&) {
        platform::DeviceContext* dc = platform::GetDC(hwnd);
        calls.emplace_back(before, platform::qt::PainterOf(dc) != nullptr);
        platform::ReleaseDC(hwnd, dc);
    };
    WindowSubclasser subclasser("cListViewProgress", owner);
    ASSERT_TRUE(subclasser.ssc_Subclass(hwnd()));
    // Asks for the callback on both sides of the list's own handling, so one paint gives two
    // calls.
    subclasser.ssc_AddFilter(hwnd(), platform::WM_PAINT, FILTER_BOTH);
    QTest::qWait(20);
    // Discards calls from paints caused by setting up, so that exactly one paint, a before and an
    // after, is counted below.
    calls.clear();
    view_->viewport()->update();
    QTest::qWait(20);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(true, true));
    EXPECT_EQ(calls[1], std::make_pair(false, true));
    // Released while the window, the callback and the list of calls all still exist, since
    // TearDown goes on to destroy the view.
    subclasser.ssc_Release(hwnd());
}

TEST_F(QtListViewTest, MouseReachesTheHandlersInViewportPixels) {
    AddMarkedRows();
    struct Press {
        int button, shift, x, y;
    };
    std::vector<Press> presses;
    std::vector<std::uint32_t> flags;
    int clicks = 0, doubleClicks = 0, moves = 0, leaves = 0;
    // Feeds the handler's coordinates straight into the hit test, which works only if both use
    // viewport pixels. Each press adds one entry to both lists, so equal indexes belong together.
    view_->onMouseDown = [&](int button, int shift, int x, int y) {
        presses.push_back({button, shift, x, y});
        HitTestRecord record;
        record.x = x;
        record.y = y;
        LVHitTest(hwnd(), record);
        flags.push_back(record.flags);
    };
    view_->onClick = [&] { ++clicks; };
    view_->onDblClick = [&] { ++doubleClicks; };
    view_->onMouseMove = [&](int, int, int, int) { ++moves; };
    view_->onMouseLeave = [&] { ++leaves; };

    QWidget* vp = view_->viewport();
    const QPoint mark = view_->StateImageRect(0).center();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, mark);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].button, QtListView::BUTTON_LEFT);
    EXPECT_EQ(presses[0].x, mark.x());
    EXPECT_EQ(presses[0].y, mark.y());
    EXPECT_EQ(flags[0], LVHT_ONITEMSTATEICON);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(store_->SelectedRow(), 0);

    const QPoint text = view_->CellRect(1, 2).center();
    QTest::mouseClick(vp, Qt::RightButton, Qt::ShiftModifier, text);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[1].button, QtListView::BUTTON_RIGHT);
    EXPECT_EQ(presses[1].shift, QtListView::SHIFT_SHIFT);
    EXPECT_EQ(flags[1], LVHT_ONITEMLABEL);
    EXPECT_EQ(clicks, 1);  // only the left button clicks
    // The right button does select the row under it, even though it raises no click.
    EXPECT_EQ(store_->SelectedRow(), 1);

    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, text);
    // A simulated double click brings ordinary presses and releases with it, so only its own
    // counter is checked.
    EXPECT_EQ(doubleClicks, 1);
    QTest::mouseMove(vp, view_->CellRect(0, 1).center());
    EXPECT_GT(moves, 0);
    QEvent leave(QEvent::Leave);
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QCoreApplication::sendEvent(vp, &leave);
    EXPECT_EQ(leaves, 1);

    // A press below the rows clears the selection.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5 * view_->RowHeight()));
    // Five row heights down lies below the two rows there are, so the press hits no row.
    EXPECT_EQ(store_->SelectedRow(), -1);
}

}  // namespace
