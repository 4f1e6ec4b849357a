/*
 * Drives a ListRowStore from two sides, by list-view messages sent to its window and by direct
 * method calls, and checks that a change made on one side shows on the other. Records travel by
 * address, so the store reads its input from the test's own object and writes the answer back into
 * it. The fixture builds the same eight columns and four keyed rows before each of its tests, and
 * a Recorder turns observer calls into text where their order matters. Setters answer 1 when done
 * and 0 when refused, while searches answer -1 when nothing fits.
 */
#include "listview/ListRowStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Window.h"

namespace listview {
namespace {

using platform::LParam;
using platform::SendMessage;
using platform::WParam;

template <typename T>
LParam Address(T& record) {
    // Taking a non-const reference keeps temporaries out: the store writes its answer through this
    // address, so the record must be an object that outlives the SendMessage call.
    return reinterpret_cast<LParam>(&record);
}

// The sign has to survive the cast, because row -1 is a real argument: LVM_SETITEMSTATE takes it
// as every row, LVM_GETNEXTITEM as a start before row 0.
WParam Row(int row) { return static_cast<WParam>(static_cast<std::intptr_t>(row)); }

// Flattens each observer call to "name a b", so that one vector comparison checks the calls, their
// arguments and their order together.
class Recorder : public ListStoreObserver {
public:
    void RowsAboutToBeInserted(int first, int count) override { Log("about-insert", first, count); }
    void RowsInserted(int first, int count) override { Log("insert", first, count); }
    void RowsAboutToBeRemoved(int first, int count) override { Log("about-remove", first, count); }
    void RowsRemoved(int first, int count) override { Log("remove", first, count); }
    void AboutToReset() override { Log("about-reset", 0, 0); }
    void Reset() override { Log("reset", 0, 0); }
    // The second number is a column here, not a count; it is -1 when the change belongs to no
    // single text column.
    void RowChanged(int row, int column) override { Log("row", row, column); }
    void EnsureVisibleRequested(int row) override { Log("ensure", row, 0); }
    std::vector<std::string> events;

private:
    void Log(const char* what, int a, int b) { events.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b)); }
};

class ListRowStoreTest : public ::testing::Test {
protected:
    // Rows land at 0 to 3 in key order. With equal widths of 100, column c spans c * 100 to (c +
    // 1) * 100, which the rectangle test counts on.
    void SetUp() override {
        for (int c = 0; c < 8; ++c) store.AddColumn("c" + std::to_string(c), ColumnAlign::Left, 100);
        for (const char* key : {"AAAAAAAAA", "BBBBBBBBB", "CCCCCCCCC", "DDDDDDDDD"}) store.AddRow(key, key);
    }
    ListRowStore store;
    // Must stay declared after store, since its initializer calls into it and members are built in
    // declaration order.
    platform::WindowHandle list = store.hWnd();
};

TEST_F(ListRowStoreTest, WindowAnswersAsAListOfItsClass) {
    ASSERT_TRUE(platform::IsWindow(list));
    EXPECT_EQ(platform::GetClassName(list), ListRowStore::WINDOW_CLASS);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 4);
    ListRowStore second("other");
    EXPECT_NE(second.hWnd(), list);
    EXPECT_EQ(SendMessage(second.hWnd(), LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(ListRowStoreTest, ItemRecordReadsAndWritesOnlyTheMaskedFields) {
    ListItemRecord set;
    set.mask = LVIF_STATE | LVIF_INDENT | LVIF_IMAGE | LVIF_PARAM;
    set.item = 2;
    // The state image number sits from bit 12 up, so image 3 is 0x3000.
    set.state = (3u << 12) | LVIS_SELECTED;
    set.stateMask = STATE_IMAGE_BITS;  // the selection bit is outside the mask
    set.indent = 1;
    set.image = 9;
    set.param = 0x1234;
    ASSERT_EQ(SendMessage(list, LVM_SETITEMA, 0, Address(set)), 1);

    ListItemRecord get;
    get.mask = LVIF_STATE | LVIF_INDENT | LVIF_IMAGE | LVIF_PARAM;
    get.item = 2;
    // Asks for every state bit, so a selection bit that had slipped past the mask on writing would
    // show up below.
    get.stateMask = 0xFFFFFFFF;
    ASSERT_EQ(SendMessage(list, LVM_GETITEMA, 0, Address(get)), 1);
    EXPECT_EQ(get.state, 3u << 12);
    EXPECT_EQ(get.indent, 1);
    EXPECT_EQ(get.image, 9);
    EXPECT_EQ(get.param, 0x1234);

    // Only the fields of the mask come back.
    ListItemRecord partial;
    partial.mask = LVIF_INDENT;
    partial.item = 2;
    // A marker that differs from the stored 9: finding it again proves that the field was not
    // written.
    partial.image = -7;
    ASSERT_EQ(SendMessage(list, LVM_GETITEMA, 0, Address(partial)), 1);
    EXPECT_EQ(partial.indent, 1);
    EXPECT_EQ(partial.image, -7);

    // A state image above 15 still fits in the state bits.
    EXPECT_TRUE(store.SetStateImage(0, 20));
    // 20 << 12 is 0x14000, which needs a bit above the four of 0xF000.
    EXPECT_EQ(store.Row(0)->StateImage(), 20);
}

TEST_F(ListRowStoreTest, RowsOutOfRangeAreRefusedAndChangeNothing) {
    char buffer[8] = "keep";
    // -2 stands for the negatives because -1 means every row to LVM_SETITEMSTATE; 4 is the first
    // index past the fixture's rows.
    for (int row : {-2, 4, 1000}) {
        SCOPED_TRACE(row);
        ListItemRecord record;
        record.mask = LVIF_STATE | LVIF_INDENT | LVIF_TEXT;
        record.item = row;
        // Marker value: a refused read must leave the caller's record as it was.
        record.indent = 5;
        record.text = buffer;
        record.textMax = sizeof buffer;
        EXPECT_EQ(SendMessage(list, LVM_GETITEMA, 0, Address(record)), 0);
        EXPECT_EQ(record.indent, 5);
        EXPECT_EQ(SendMessage(list, LVM_SETITEMA, 0, Address(record)), 0);
        // The text and state messages take the row from WParam, not from the record's item field.
        EXPECT_EQ(SendMessage(list, LVM_GETITEMTEXTA, Row(row), Address(record)), 0);
        EXPECT_EQ(SendMessage(list, LVM_SETITEMTEXTA, Row(row), Address(record)), 0);
        EXPECT_EQ(SendMessage(list, LVM_SETITEMSTATE, Row(row), Address(record)), 0);
        EXPECT_EQ(SendMessage(list, LVM_ENSUREVISIBLE, Row(row), 0), 0);
    }
    EXPECT_STREQ(buffer, "keep");
    ListItemRecord badSubItem;
    badSubItem.mask = LVIF_TEXT;
    // The sub-item has a bound of its own, and LIST_TEXTS already lies outside it.
    badSubItem.subItem = LIST_TEXTS;
    badSubItem.text = buffer;
    EXPECT_EQ(SendMessage(list, LVM_SETITEMA, 0, Address(badSubItem)), 0);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMA, 0, 0), 0);  // no record at all
}

TEST_F(ListRowStoreTest, ItemTextIsCutToTheBuffer) {
    const std::string longText(40, 'x');
    char in[64];
    std::snprintf(in, sizeof in, "%s", longText.c_str());
    ListItemRecord set;
    set.subItem = 3;
    set.text = in;
    ASSERT_EQ(SendMessage(list, LVM_SETITEMTEXTA, Row(1), Address(set)), 1);
    EXPECT_EQ(store.Text(1, 3), longText);

    // One byte longer than the textMax given below.
    char out[33];
    ListItemRecord get;
    get.subItem = 3;
    get.text = out;
    get.textMax = 32;
    // textMax counts the terminator, so 32 leaves room for 31 of the 40 characters; the result is
    // the length without the terminator.
    EXPECT_EQ(SendMessage(list, LVM_GETITEMTEXTA, Row(1), Address(get)), 31);
    EXPECT_EQ(std::string(out), std::string(31, 'x'));

    // The text is 30 + 2 bytes in UTF-8. A plain cut at 31 would keep half of the last character,
    // so the cut moves back to 30.
    store.SetText(1, 5, std::string(30, 'x') + "\xC3\xB3");  // "ó" would straddle the cut
    get.subItem = 5;
    EXPECT_EQ(SendMessage(list, LVM_GETITEMTEXTA, Row(1), Address(get)), 30);

    get.subItem = 4;  // empty sub-item
    EXPECT_EQ(SendMessage(list, LVM_GETITEMTEXTA, Row(1), Address(get)), 0);
    // An empty text still writes its terminator, otherwise the 30 characters of the previous read
    // would remain.
    EXPECT_STREQ(out, "");
}

TEST_F(ListRowStoreTest, SelectionFocusAndNextItem) {
    ListItemRecord select;
    select.state = LVIS_SELECTED | LVIS_FOCUSED;
    select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // The same record goes to rows 1 and 3: selection adds up, while focus belongs to one row at a
    // time.
    ASSERT_EQ(SendMessage(list, LVM_SETITEMSTATE, Row(1), Address(select)), 1);
    ASSERT_EQ(SendMessage(list, LVM_SETITEMSTATE, Row(3), Address(select)), 1);
    // Focus moved; both stay selected.
    EXPECT_FALSE(store.Row(1)->Focused());
    EXPECT_TRUE(store.Row(1)->Selected());
    // The search starts after the given row, so -1 lets row 0 take part and row 1 does not find
    // itself.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, Row(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, Row(1), LVNI_SELECTED), 3);
    // Flags combine as "and": row 1 is selected but has lost the focus, so row 3 is the first
    // match.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, Row(-1), LVNI_SELECTED | LVNI_FOCUSED), 3);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, Row(3), LVNI_SELECTED), -1);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, Row(-1), LVNI_ALL), 0);

    // Row -1 reaches every row.
    ListItemRecord clear;
    clear.state = 0;
    clear.stateMask = LVIS_SELECTED;
    ASSERT_EQ(SendMessage(list, LVM_SETITEMSTATE, Row(-1), Address(clear)), 1);
    EXPECT_EQ(store.SelectedRow(), -1);
    // Focus stays on row 3 because stateMask named the selection bit alone.
    EXPECT_EQ(store.FocusedRow(), 3);

    store.SelectRow(2);
    EXPECT_EQ(store.SelectedRow(), 2);
    EXPECT_EQ(store.FocusedRow(), 2);
}

TEST_F(ListRowStoreTest, ListWideSettingsReturnWhatTheyReplace) {
    // 0 means that no image list was set before; the next call gets 0x77 back.
    EXPECT_EQ(SendMessage(list, LVM_SETIMAGELIST, LVSIL_STATE, 0x77), 0);
    EXPECT_EQ(SendMessage(list, LVM_SETIMAGELIST, LVSIL_STATE, 0x88), 0x77);
    EXPECT_EQ(store.ImageList(LVSIL_STATE), 0x88u);
    EXPECT_EQ(store.ImageList(LVSIL_SMALL), 0u);
    EXPECT_EQ(SendMessage(list, LVM_SETIMAGELIST, 3, 0x99), 0);  // no such kind

    EXPECT_EQ(SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES), 0);
    const auto before = SendMessage(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    // WParam is the mask and LParam the new bits. Bits outside the mask are kept, which is why the
    // grid lines are still there afterwards.
    EXPECT_EQ(SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT), before);
    EXPECT_EQ(store.ExtendedStyle(), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);  // mask 0: every bit
    EXPECT_EQ(store.ExtendedStyle(), LVS_EX_CHECKBOXES);

    EXPECT_EQ(SendMessage(list, LVM_SETCOLUMNWIDTH, 7, 250), 1);
    EXPECT_EQ(store.Column(7)->width, 250);
    EXPECT_EQ(SendMessage(list, LVM_SETCOLUMNWIDTH, 8, 250), 0);
}

TEST_F(ListRowStoreTest, ScrollPositionAndCellRectangles) {
    store.SetTopIndex(1);
    store.SetCountPerPage(2);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 1);
    EXPECT_EQ(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0), 2);

    ListRect cell;
    // The rectangle carries the question in: top holds the sub-item and left the part of the cell
    // wanted. The answer overwrites all four fields.
    cell.top = 3;
    cell.left = LVIR_LABEL;
    ASSERT_EQ(SendMessage(list, LVM_GETSUBITEMRECT, Row(2), Address(cell)), 1);
    // Column 3 starts after three columns of 100.
    EXPECT_EQ(cell.left, 300);
    EXPECT_EQ(cell.right, 400);
    EXPECT_EQ(cell.top, DefaultListGeometry::ROW_HEIGHT);  // second row on screen
    EXPECT_EQ(cell.bottom, 2 * DefaultListGeometry::ROW_HEIGHT);

    // Fields run left, top, right, bottom, so this asks for sub-item 8. On refusal the input must
    // come back untouched.
    ListRect bad{LVIR_LABEL, 8, 1, 2};
    EXPECT_EQ(SendMessage(list, LVM_GETSUBITEMRECT, Row(2), Address(bad)), 0);  // no column 8
    EXPECT_EQ(bad.left, LVIR_LABEL);
    EXPECT_EQ(bad.right, 1);

    EXPECT_EQ(SendMessage(list, LVM_ENSUREVISIBLE, Row(3), 0), 1);
    // Scrolls just far enough: with two rows a page, row 3 becomes the last one shown when the top
    // is 3 - 2 + 1 = 2. Scrolling up instead puts the wanted row at the top.
    EXPECT_EQ(store.TopIndex(), 2);
    EXPECT_EQ(SendMessage(list, LVM_ENSUREVISIBLE, Row(0), 0), 1);
    EXPECT_EQ(store.TopIndex(), 0);
}

TEST_F(ListRowStoreTest, ObjectModelKeysAndPositions) {
    EXPECT_EQ(store.AddRow("AAAAAAAAA", "again"), -1);  // a key names one row
    EXPECT_FALSE(store.InsertRow(5, "", "too far"));
    ASSERT_TRUE(store.InsertRow(1, "", "connection"));
    ASSERT_TRUE(store.InsertRow(2, "", "connection"));
    // The two insertions ahead of it move this key from 1 to 3; lookups have to follow such
    // shifts.
    EXPECT_EQ(store.FindKey("BBBBBBBBB"), 3);
    EXPECT_EQ(store.FindKey(""), -1);
    EXPECT_EQ(store.Keys(), (std::vector<std::string>{"AAAAAAAAA", "", "", "BBBBBBBBB", "CCCCCCCCC", "DDDDDDDDD"}));
    ASSERT_TRUE(store.RemoveRow(0));
    EXPECT_EQ(store.FindKey("AAAAAAAAA"), -1);
    EXPECT_EQ(store.FindKey("DDDDDDDDD"), 4);
    EXPECT_TRUE(store.SetShownState(4, "4"));
    EXPECT_EQ(store.Row(4)->shownState, "4");
    EXPECT_FALSE(store.RemoveRow(5));
    store.Clear();
    EXPECT_EQ(store.RowCount(), 0);
    // Clear gives the keys back as well, so a key refused above as a duplicate is accepted again,
    // at row 0.
    EXPECT_EQ(store.AddRow("AAAAAAAAA", "back"), 0);
}

TEST_F(ListRowStoreTest, ObserverHearsOnlyWhatChanged) {
    Recorder recorder;
    // Attached after SetUp, so the fixture's four AddRow calls are not in the log.
    store.SetObserver(&recorder);
    store.SetText(1, 2, "Descargando");
    store.SetText(1, 2, "Descargando");  // same text: nothing to repaint
    store.SetIndent(1, 0);               // unchanged
    store.SetStateImage(1, 1);
    store.InsertRow(2, "", "connection");
    store.RemoveRow(2);
    // Logged as one reset pair, not as a removal for each row.
    store.Clear();
    // The store belongs to the fixture and outlives this local recorder, so it must not keep the
    // pointer.
    store.SetObserver(nullptr);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"row 1 2", "row 1 -1", "about-insert 2 1", "insert 2 1",
                                                         "about-remove 2 1", "remove 2 1", "about-reset 0 0",
                                                         "reset 0 0"}));
}

TEST(ListRowStoreWindow, DestroyedWindowLeavesTheStoreUsable) {
    ListRowStore store;
    // Kept in a local because hWnd() answers 0 once the window is gone.
    const platform::WindowHandle list = store.hWnd();
    store.AddRow("K", "text");
    ASSERT_TRUE(platform::DestroyWindow(list));
    EXPECT_EQ(store.hWnd(), 0u);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(store.RowCount(), 1);
}

}  // namespace
}  // namespace listview
