// The mouse on the download list with real clicks on the Qt view.
#include "mainwindow/qt/QtListMouse.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <vector>

#include "listview/ListRowStore.h"
#include "listview/modLVState.h"
#include "listview/qt/QtListView.h"
#include "mainwindow/ListRows.h"
#include "mainwindow/MainWindowFakes.h"
#include "platform/EventLoop.h"
#include "platform/qt/ImageList.h"
#include "support/QtTestApplication.h"

namespace {

using namespace mainwindow;
using namespace mainwindow::fakes;
using listview::qt::QtListView;

// Mouse events sent to a QtListView over a ListRowStore drive QtListMouse, and the outcome is read
// from the store and from what three callbacks recorded. AddDownload puts one key into both the
// downloads and a store row, and Press turns a rectangle of the view into a click. Rows that
// appear or vanish show what the click did. Row numbers shift with each expansion, so a later
// click depends on the ones before it.
QIcon Solid(QColor color) {
    QPixmap p(16, 16);
    p.fill(color);
    return QIcon(p);
}

class QtListMouseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    void SetUp() override {
        for (int c = 0; c < 8; ++c) store_.AddColumn("c" + std::to_string(c), listview::ColumnAlign::Left, 90);
        for (QColor c : {Qt::red, Qt::green, Qt::blue}) states_.Add(Solid(c));
        for (int i = 0; i < 9; ++i) icons_.Add(Solid(Qt::gray));
        listview::LVSetStateImageList(store_.hWnd(), states_.Handle(), listview::LVSIL_STATE);
        store_.SetImageList(listview::LVSIL_SMALL, icons_.Handle());
        view_ = std::make_unique<QtListView>(store_);
        mouse_ = std::make_unique<qt::QtListMouse>(
            *view_, downloads_, "/tmp/Descargas/", [this](int row) { verified_.push_back(row); },
            [this](platform::WindowHandle, DownloadEntry&, const std::string& key) { shown_.push_back(key); },
            [this] { ++closes_; });
        // Room for about eight rows under the header: the seven rows the first test reaches fit,
        // while the eleven of the scrolling test cannot all show at once.
        view_->resize(700, 8 * view_->RowHeight() + view_->Header()->height() + 4);
        view_->show();
        // A fatal failure in SetUp makes GoogleTest leave out the test body, so no click goes to a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    void TearDown() override {
        // The mouse object was built over the view, so it goes first; both go while the store and
        // the downloads they were given still exist.
        mouse_.reset();
        view_.reset();
    }

    void AddDownload(const std::string& key, int mark, int connections) {
        auto script = std::make_shared<FakeDownloadScript>();
        script->state = StateDownloading;
        script->fileName = key + ".bin";
        // The 50 is what the expansion test later reads from ColProgress, and it agrees with 512
        // of 1024.
        for (int i = 0; i < connections; ++i) script->connections.push_back({StateDownloading, 50, 512, 1024});
        // Has to equal the number of entries pushed above, so that count and list describe the
        // same download.
        script->numOfConnections = static_cast<std::int16_t>(connections);
        downloads_.Add(key, std::make_unique<FakeDownload>(script));
        const int row = store_.AddRow(key, script->fileName, 8);
        listview::LVSetStateAndIndent(store_.hWnd(), row, 0, mark);
    }

    int Mark(int row) const {
        // The call insists on a place for the indent; only the returned mark is wanted here.
        std::int32_t indent = 0;
        return listview::LVGetStateAndIndent(store_.hWnd(), row, indent);
    }

    // The pointer goes there too: a click asks where it is.
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QCursor::setPos(view_->viewport()->mapToGlobal(at));
        QTest::mouseClick(view_->viewport(), button, Qt::NoModifier, at);
    }

    listview::ListRowStore store_;
    platform::qt::ImageList states_{16, 16};
    platform::qt::ImageList icons_{16, 16};
    Downloads downloads_;
    std::unique_ptr<QtListView> view_;
    std::unique_ptr<qt::QtListMouse> mouse_;
    std::vector<int> verified_;
    std::vector<std::string> shown_;
    int closes_ = 0;
};

}  // namespace

TEST_F(QtListMouseTest, AClickOnTheMarksExpandsAndCollapsesAlsoTheLastGroup) {
    AddDownload("AAAAAAAAA", ExpandMark, 2);
    AddDownload("BBBBBBBBB", ExpandMark, 3);

    // The second download opens first: its three connections become rows 2 to 4, and 2 + 3 makes 5
    // rows.
    Press(view_->StateImageRect(1).center());
    ASSERT_EQ(store_.RowCount(), 5);
    EXPECT_EQ(Mark(1), CollapseMark);
    // An empty key and an indent of 1 are what set a connection's row apart from a download's.
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(store_.Row(row)->key, "");
        EXPECT_EQ(store_.Row(row)->indent, 1);
        EXPECT_EQ(store_.Text(row, ColProgress), "50");
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The click was on row 1 and the callback got 2, one more than the store's row number.
    EXPECT_EQ(verified_, std::vector<int>{2}) << "the click also brings the toolbar up to date";

    // Two rows go in below row 0, giving 5 + 2 = 7 and moving the second download from row 1 to
    // row 3, where the next press looks for it.
    Press(view_->StateImageRect(0).center());
    EXPECT_EQ(store_.RowCount(), 7);
    Press(view_->StateImageRect(3).center());  // BBBBBBBBB, the last group
    // Nothing follows this group, so its end is the end of the list: rows 4 to 6 go and 7 - 3
    // leaves 4.
    EXPECT_EQ(store_.RowCount(), 4);
    EXPECT_EQ(Mark(3), ExpandMark);
    Press(view_->StateImageRect(0).center());
    EXPECT_EQ(store_.RowCount(), 2);
    EXPECT_EQ(Mark(0), ExpandMark);
    // One call for each of the four presses, whether it opened or closed a group.
    EXPECT_EQ(closes_, 4);
}

TEST_F(QtListMouseTest, APressBesideTheMarkOrWithTheRightButtonOnlyClosesThePopup) {
    AddDownload("AAAAAAAAA", ExpandMark, 3);
    Press(view_->LabelRect(0).center());
    Press(view_->SmallIconRect(0).center());
    Press(view_->StateImageRect(0).center(), Qt::RightButton);
    EXPECT_EQ(store_.RowCount(), 1);
    EXPECT_EQ(Mark(0), ExpandMark);
    EXPECT_EQ(closes_, 3);
}

TEST_F(QtListMouseTest, ExpandingNearTheBottomScrollsTheNewRowsIntoView) {
    for (const char* key : {"AAAAAAAAA", "BBBBBBBBB", "CCCCCCCCC", "DDDDDDDDD", "EEEEEEEEE"})
        AddDownload(key, NoMark, 0);
    AddDownload("FFFFFFFFF", ExpandMark, 5);  // row 5; its last connection row will be 10
    Press(view_->StateImageRect(5).center());
    ASSERT_EQ(store_.RowCount(), 11);
    // The scrolling need not be done when the click returns, so the loop runs until the top row
    // moves, for five seconds at most. If it never moves, the checks below fail on a top of 0.
    platform::EventLoop::Instance().RunUntil([&] { return store_.TopIndex() > 0; }, std::chrono::seconds(5));
    const int top = store_.TopIndex();
    // Together the two checks keep the whole group in view, its download at row 5 and its last
    // connection at row 10. With eight rows to a page, the top may be 3, 4 or 5.
    EXPECT_LE(top, 5);
    EXPECT_GT(top + store_.CountPerPage(), 10);
}

TEST_F(QtListMouseTest, MovingOverTheConnectionRowsAsksForTheirDownloadsPopupOnce) {
    AddDownload("AAAAAAAAA", ExpandMark, 3);
    Press(view_->StateImageRect(0).center());
    // Rows 1 to 3 are the connections of row 0, so all five moves, the step back from 3 to 2
    // included, stay within one download.
    for (int row : {0, 1, 2, 3, 2}) QTest::mouseMove(view_->viewport(), view_->LabelRect(row).center());
    EXPECT_EQ(shown_, std::vector<std::string>{"AAAAAAAAA"});
    // The pointer ended on row 2, yet the index kept is that of the download's own row, counted
    // from one.
    EXPECT_EQ(mouse_->Handlers().LastItemIndex(), 1);
}
