// The mouse on the download list, over a real list window (its default
// geometry: 17-pixel rows, in column 0 the indent, the state image, the icon
// and the label, 16 pixels each) and scripted downloads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "MainWindowFakes.h"
#include "listview/ListRowStore.h"
#include "listview/modLVState.h"
#include "mainwindow/ListMouse.h"
#include "mainwindow/ListRows.h"
#include "texts/TextFormats.h"
#include "platform/EventLoop.h"

using namespace mainwindow;
using namespace mainwindow::fakes;
using listview::DefaultListGeometry;

namespace {

constexpr int Row = DefaultListGeometry::ROW_HEIGHT;
constexpr int Img = DefaultListGeometry::IMAGE_WIDTH;

class FakeMouseServices : public ListMouseServices {
public:
    struct Shown {
        platform::WindowHandle list;
        DownloadEntry* download;
        std::string key;
    };
    std::vector<Shown> shown;
    int closes = 0;
    std::vector<std::string> opened;
    int cursorDepth = 0, waitCursors = 0, doEvents = 0;
    int x = -1, y = -1;

    void ShowInfo(platform::WindowHandle list, DownloadEntry& download, const std::string& key) override {
        shown.push_back({list, &download, key});
    }
    void ClosePopup() override { ++closes; }
    void OpenWithShell(const std::string& path) override { opened.push_back(path); }
    void SetWaitCursor() override { ++cursorDepth; ++waitCursors; }
    void RestoreCursor() override { --cursorDepth; }
    void DoEvents() override {
        EXPECT_GT(cursorDepth, 0) << "pending work runs under the wait cursor";
        ++doEvents;
    }
    void CursorPosition(int& px, int& py) const override {
        px = x;
        py = y;
    }
};

// The rows the list was asked to scroll into view, in order.
class EnsureVisibleLog : public listview::ListStoreObserver {
public:
    std::vector<int> rows;
    void EnsureVisibleRequested(int row) override { rows.push_back(row); }
};

class ListMouseTest : public ::testing::Test {
protected:
    listview::ListRowStore store;
    Downloads downloads;
    FakeMouseServices ui;
    std::vector<int> verified;
    ListMouse mouse{store, downloads, "/tmp/Descargas/", ui, [this](int row) { verified.push_back(row); }};

    void SetUp() override {
        for (int c = 0; c < 8; ++c) store.AddColumn("c" + std::to_string(c), listview::ColumnAlign::Left, 100);
        // Any handles will do: the geometry only asks whether the lists are there.
        store.SetImageList(listview::LVSIL_SMALL, 1);
        store.SetImageList(listview::LVSIL_STATE, 2);
    }

    // A download row (indent 0) with its mark.
    std::shared_ptr<FakeDownloadScript> AddDownload(const std::string& key, int state, int mark,
                                                    int connections = 0) {
        auto script = std::make_shared<FakeDownloadScript>();
        script->state = state;
        script->fileName = "file-" + key + ".bin";
        script->url = "http://127.0.0.1/" + script->fileName;
        for (int i = 1; i <= connections; ++i)
            script->connections.push_back({i % 2 ? StateDownloading : StateComplete, 10 * i, 1000 * i, 204800});
        script->numOfConnections = static_cast<std::int16_t>(connections);
        downloads.Add(key, std::make_unique<FakeDownload>(script));
        const int row = store.AddRow(key, script->fileName, 8);
        listview::LVSetStateAndIndent(store.hWnd(), row, 0, mark);
        return script;
    }

    int Mark(int row) const {
        std::int32_t indent = 0;
        return listview::LVGetStateAndIndent(store.hWnd(), row, indent);
    }
    int Indent(int row) const {
        std::int32_t indent = -1;
        listview::LVGetStateAndIndent(store.hWnd(), row, indent);
        return indent;
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (int r = 0; r < store.RowCount(); ++r) keys.push_back(store.Row(r)->key);
        return keys;
    }
    static int Middle(int row) { return row * Row + Row / 2; }
    // Pointer positions inside column 0 of a row at indent 0.
    static int OnStateImage() { return Img / 2; }
    static int OnIcon() { return Img + Img / 2; }
    static int OnLabel() { return 2 * Img + 10; }

    void PressLeftOnMark(int row) { mouse.ListView1_MouseDown(LeftButton, 0, OnStateImage(), Middle(row)); }
    void MoveTo(int row) { mouse.ListView1_MouseMove(0, 0, 300, Middle(row)); }
    void PointAt(int row) {
        ui.x = 300;
        ui.y = Middle(row);
    }
};

}  // namespace

TEST_F(ListMouseTest, OnlyALeftPressOnTheStateImageExpandsAndEveryPressClosesThePopup) {
    struct Case {
        const char* what;
        int button, x, mark;
        bool expands;
    };
    const Case cases[] = {
        {"left on the expand mark", LeftButton, OnStateImage(), ExpandMark, true},
        {"left on the icon", LeftButton, OnIcon(), ExpandMark, false},
        {"left on the text", LeftButton, OnLabel(), ExpandMark, false},
        {"left on another column", LeftButton, 250, ExpandMark, false},
        {"right on the expand mark", RightButton, OnStateImage(), ExpandMark, false},
        {"middle on the expand mark", MiddleButton, OnStateImage(), ExpandMark, false},
        {"left on the complete mark", LeftButton, OnStateImage(), CompleteMark, false},
        {"left on a row without a mark", LeftButton, OnStateImage(), NoMark, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.Clear();
        downloads.Remove("AAAAAAAAA");
        ui.closes = 0;
        AddDownload("AAAAAAAAA", StateDownloading, c.mark, 3);
        mouse.ListView1_MouseDown(c.button, 0, c.x, Middle(0));
        EXPECT_EQ(ui.closes, 1);
        EXPECT_EQ(store.RowCount(), c.expands ? 4 : 1);
        EXPECT_EQ(Mark(0), c.expands ? CollapseMark : c.mark);
    }
    ui.closes = 0;
    mouse.ListView1_MouseDown(LeftButton, 0, OnStateImage(), Middle(9));  // below the rows
    EXPECT_EQ(ui.closes, 1);
    EXPECT_EQ(ui.cursorDepth, 0);
}

TEST_F(ListMouseTest, ExpandInsertsOneRowPerConnectionWithItsOwnFigures) {
    AddDownload("AAAAAAAAA", StateDownloading, ExpandMark, 3);
    AddDownload("BBBBBBBBB", StateDownloading, ExpandMark, 2);
    PressLeftOnMark(0);

    ASSERT_EQ(Keys(), (std::vector<std::string>{"AAAAAAAAA", "", "", "", "BBBBBBBBB"}));
    EXPECT_EQ(Mark(0), CollapseMark);
    EXPECT_EQ(Indent(0), 0);
    const int states[] = {StateDownloading, StateComplete, StateDownloading};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const listview::ListRow& r = *store.Row(i);
        EXPECT_EQ(r.texts[0], "file-AAAAAAAAA.bin");
        EXPECT_EQ(r.smallIcon + 1, states[i - 1] + 1);  // the state pictures start at position 1
        EXPECT_EQ(Mark(i), NoMark);
        EXPECT_EQ(Indent(i), 1);
        EXPECT_EQ(r.texts[ColState], texts::StateWord(states[i - 1]));
        EXPECT_EQ(r.texts[ColProgress], std::to_string(10 * i));
        EXPECT_EQ(r.texts[ColSize], texts::GetFormatSizeFile(1000 * i) + " de " + texts::GetFormatSizeFile(204800));
        EXPECT_EQ(r.texts[ColURL], "http://127.0.0.1/file-AAAAAAAAA.bin");
        for (int sub : {ColType, ColSpeed, ColTimeLeft}) EXPECT_EQ(r.texts[static_cast<std::size_t>(sub)], "");
    }
    EXPECT_EQ(ui.waitCursors, 1);
    EXPECT_EQ(ui.cursorDepth, 0);
    EXPECT_EQ(ui.doEvents, 1);
}

TEST_F(ListMouseTest, ExpandAsksTheListToShowTheLastConnectionRowThenTheDownloadRowOnceItReturns) {
    AddDownload("AAAAAAAAA", StateDownloading, NoMark);
    AddDownload("BBBBBBBBB", StateDownloading, ExpandMark, 4);
    EnsureVisibleLog log;
    store.SetObserver(&log);
    mouse.ExpandConnections(1, 0);
    EXPECT_TRUE(log.rows.empty()) << "posted, not sent";
    platform::EventLoop::Instance().RunUntil([&] { return log.rows.size() >= 2; }, std::chrono::seconds(5));
    store.SetObserver(nullptr);
    EXPECT_EQ(log.rows, (std::vector<int>{5, 1}));
}

TEST_F(ListMouseTest, ExpandMakesRowsOnlyForConnectionsThatExist) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading, ExpandMark, 2);
    d->numOfConnections = 5;  // a split that failed after two
    PressLeftOnMark(0);
    EXPECT_EQ(store.RowCount(), 3);
    downloads.Remove("AAAAAAAAA");
    PressLeftOnMark(0);  // collapse: nothing to look up
    EXPECT_EQ(store.RowCount(), 1);
    EXPECT_EQ(Mark(0), ExpandMark);
}

TEST_F(ListMouseTest, CollapseRemovesExactlyTheConnectionRowsWhereverTheGroupIs) {
    for (int group = 0; group < 3; ++group) {
        SCOPED_TRACE(group);
        store.Clear();
        for (const char* key : {"AAAAAAAAA", "BBBBBBBBB", "CCCCCCCCC"}) downloads.Remove(key);
        AddDownload("AAAAAAAAA", StateDownloading, ExpandMark, 2);
        AddDownload("BBBBBBBBB", StateDownloading, ExpandMark, 3);
        AddDownload("CCCCCCCCC", StateDownloading, ExpandMark, 4);
        PressLeftOnMark(0);  // AAAAAAAAA at 0, BBBBBBBBB at 3, CCCCCCCCC at 7
        PressLeftOnMark(3);
        PressLeftOnMark(7);
        ASSERT_EQ(store.RowCount(), 12);
        const int rows[] = {0, 3, 7};
        const std::string keys[] = {"AAAAAAAAA", "BBBBBBBBB", "CCCCCCCCC"};
        const int sizes[] = {2, 3, 4};

        PressLeftOnMark(rows[group]);
        EXPECT_EQ(store.RowCount(), 12 - sizes[group]);
        EXPECT_EQ(Mark(rows[group]), ExpandMark);
        // The other groups keep their rows.
        std::vector<std::string> expected;
        for (int g = 0; g < 3; ++g) {
            expected.push_back(keys[g]);
            if (g != group) expected.insert(expected.end(), static_cast<std::size_t>(sizes[g]), "");
        }
        EXPECT_EQ(Keys(), expected);
        EXPECT_EQ(ui.cursorDepth, 0);
    }
}

TEST_F(ListMouseTest, CollapseOfADownloadThatCompletedMeanwhileLeavesTheCompleteMark) {
    auto d = AddDownload("AAAAAAAAA", StateDownloading, ExpandMark, 3);
    PressLeftOnMark(0);
    d->state = StateComplete;
    PressLeftOnMark(0);
    EXPECT_EQ(store.RowCount(), 1);
    EXPECT_EQ(Mark(0), CompleteMark);
    PressLeftOnMark(0);
    EXPECT_EQ(store.RowCount(), 1) << "a complete download cannot be expanded";
}

TEST_F(ListMouseTest, MovingOverADownloadAndItsConnectionRowsShowsItsPopupOnce) {
    AddDownload("AAAAAAAAA", StateDownloading, ExpandMark, 3);
    AddDownload("BBBBBBBBB", StateComplete, CompleteMark);
    PressLeftOnMark(0);  // rows 0 to 3, then BBBBBBBBB at 4
    for (int row : {0, 1, 2, 3, 2, 1}) MoveTo(row);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].key, "AAAAAAAAA");
    EXPECT_EQ(ui.shown[0].download, downloads.Find("AAAAAAAAA"));
    EXPECT_EQ(ui.shown[0].list, store.hWnd());
    EXPECT_EQ(mouse.LastItemIndex(), 1);

    MoveTo(4);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[1].key, "BBBBBBBBB");
    EXPECT_EQ(mouse.LastItemIndex(), 5);
    MoveTo(3);
    EXPECT_EQ(ui.shown.size(), 3u);

    // Off the rows: forgotten and closed; back on the same download: shown again.
    ui.closes = 0;
    MoveTo(9);
    EXPECT_EQ(mouse.LastItemIndex(), 0);
    EXPECT_EQ(ui.closes, 1);
    MoveTo(2);
    EXPECT_EQ(ui.shown.size(), 4u);

    // A press closes the popup but keeps the row: resting on it shows nothing.
    mouse.ListView1_MouseDown(LeftButton, 0, OnLabel(), Middle(2));
    MoveTo(1);
    EXPECT_EQ(ui.shown.size(), 4u);
}

TEST_F(ListMouseTest, DownloadsNeitherRunningNorCompleteShowNoPopupAndLeaveAnOpenOneAlone) {
    AddDownload("AAAAAAAAA", StateDownloading, NoMark);
    MoveTo(0);
    ASSERT_EQ(ui.shown.size(), 1u);
    const std::pair<const char*, int> states[] = {{"stopped", StateStopped},     {"connecting", StateConnecting},
                                                  {"connected", StateConnected}, {"cancelled", StateCancelled},
                                                  {"paused", StatePaused},       {"failed", StateError}};
    int row = 1;
    for (const auto& [what, state] : states) {
        SCOPED_TRACE(what);
        AddDownload(std::string(9, static_cast<char>('A' + row)), state, NoMark);
        MoveTo(row++);
        EXPECT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.closes, 0);
        EXPECT_EQ(mouse.LastItemIndex(), 1);
    }
    // A row whose download has gone is treated the same.
    store.AddRow("ZZZZZZZZZ", "gone");
    MoveTo(row);
    EXPECT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.closes, 0);
}

TEST_F(ListMouseTest, DoubleClickOpensTheFileOfACompleteDownloadOnly) {
    auto running = AddDownload("AAAAAAAAA", StateDownloading, ExpandMark, 2);
    AddDownload("BBBBBBBBB", StateComplete, CompleteMark);
    PressLeftOnMark(0);  // AAAAAAAAA's connection rows at 1 and 2; BBBBBBBBB at 3
    struct Case {
        const char* what;
        int row;
        int opened;
    };
    const Case cases[] = {
        {"running download row", 0, 0},
        {"connection row of a running download", 2, 0},
        {"complete download row", 3, 1},
        {"below the rows", 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = ui.opened.size();
        PointAt(c.row);
        mouse.ListView1_DblClick();
        EXPECT_EQ(ui.opened.size() - before, static_cast<std::size_t>(c.opened));
    }
    EXPECT_EQ(ui.opened, std::vector<std::string>{"/tmp/Descargas/file-BBBBBBBBB.bin"});

    // The expanded download completes: its connection rows open its file too.
    running->state = StateComplete;
    ui.opened.clear();
    PointAt(2);
    mouse.ListView1_DblClick();
    EXPECT_EQ(ui.opened, std::vector<std::string>{"/tmp/Descargas/file-AAAAAAAAA.bin"});
}

TEST_F(ListMouseTest, ClickBringsTheToolbarUpToDateForTheRowUnderThePointer) {
    AddDownload("AAAAAAAAA", StateDownloading, ExpandMark, 2);
    PressLeftOnMark(0);
    PointAt(2);
    mouse.ListView1_Click();
    PointAt(7);
    mouse.ListView1_Click();
    EXPECT_EQ(verified, std::vector<int>{3});
    EXPECT_EQ(mouse.GetItemUnderMouse(), -1);
}
