/*
 * Checks the list helper functions against a row store with no widget attached, so positions come
 * from the default geometry constants. The fixture owns the store and hands its window handle to
 * the helpers; what one helper writes is read back through another or from the store itself. State
 * image, indent and selection are separate facts about a row, and the tests change one to see that
 * the others hold. Rows past the end are probed too, because the helpers report them through their
 * return value.
 */
#include "listview/modLVState.h"

#include <gtest/gtest.h>

#include <vector>

#include "listview/ListRowStore.h"

namespace listview {
namespace {

constexpr int W = DefaultListGeometry::IMAGE_WIDTH;
constexpr int H = DefaultListGeometry::ROW_HEIGHT;

class LVStateTest : public ::testing::Test {
protected:
    // SetIndent addresses rows by position, so entry i lands on the row just added only if the
    // store was empty. The tests therefore call this once, before any other row exists.
    void Rows(const std::vector<int>& indents) {
        for (std::size_t i = 0; i < indents.size(); ++i) {
            store.AddRow("", "row");
            store.SetIndent(static_cast<int>(i), indents[i]);
        }
    }
    ListRowStore store;
    // Declared after the store because members are initialised in declaration order and this one
    // reads the store's handle.
    platform::WindowHandle list = store.hWnd();
};

TEST_F(LVStateTest, StateImageAndIndentGoTogether) {
    Rows({0, 0});
    // Starts at -1 so that the 0 expected below can only have been written by the call.
    std::int32_t indent = -1;
    EXPECT_EQ(LVGetStateAndIndent(list, 0, indent), 0);  // no state image
    EXPECT_EQ(indent, 0);

    ASSERT_TRUE(LVSetStateAndIndent(list, 0, 1, 2));
    EXPECT_EQ(LVGetStateAndIndent(list, 0, indent), 2);
    EXPECT_EQ(indent, 1);
    ASSERT_TRUE(LVSetStateAndIndent(list, 0, 1, 0));  // 0 removes the mark
    EXPECT_EQ(LVGetStateAndIndent(list, 0, indent), 0);
    // The raw bits are read as well, because a returned 0 alone is also the answer for a row that
    // cannot be read.
    EXPECT_EQ(store.Row(0)->state & STATE_IMAGE_BITS, 0u);

    // The selection is not part of the state image.
    ASSERT_TRUE(LVSelectItem(list, 1));
    ASSERT_TRUE(LVSetStateAndIndent(list, 1, 0, 3));
    EXPECT_EQ(LVGetStateAndIndent(list, 1, indent), 3);
    EXPECT_EQ(LVGetSelectedFocused(list), 1);
}

TEST_F(LVStateTest, RowThatCannotBeReadReturnsZeroAndKeepsTheIndent) {
    Rows({0, 1});
    ASSERT_TRUE(LVSetStateAndIndent(list, 1, 1, 2));
    // With two rows the valid indexes are 0 and 1, so 2 is the first one past the end. The 7 is a
    // marker that a failed read must leave alone.
    for (std::int32_t row : {2, 3, 100, -1}) {
        SCOPED_TRACE(row);
        std::int32_t indent = 7;
        EXPECT_EQ(LVGetStateAndIndent(list, row, indent), 0);
        EXPECT_EQ(indent, 7);
        EXPECT_FALSE(LVSetStateAndIndent(list, row, 0, 1));
    }
    std::int32_t indent = 7;
    EXPECT_EQ(LVGetStateAndIndent(0, 0, indent), 0) << "no window at all";
    EXPECT_EQ(indent, 7);
}

TEST_F(LVStateTest, HitTestTellsTheMarkFromTheIconAndTheText) {
    for (int c = 0; c < 3; ++c) store.AddColumn("c", ColumnAlign::Left, 100);
    // The mark's slot exists because the list has a state image list, not because a row has a
    // mark: row 1 below gets no state, yet its slot still answers as the state icon.
    LVSetStateImageList(list, 0x51, LVSIL_STATE);
    LVSetStateImageList(list, 0x52, LVSIL_SMALL);
    Rows({0, 1});
    ASSERT_TRUE(LVSetStateAndIndent(list, 0, 0, 1));

    struct Case {
        int x, y;
        std::int32_t row;
        std::uint32_t flags;
    };
    // Slots run from the left in steps of W: the indent, then the state image, then the small
    // icon, then text. The three columns end at x = 300, so 301 is outside them, and the indent
    // itself counts as label.
    const Case cases[] = {
        {W / 2, H / 2, 0, LVHT_ONITEMSTATEICON},          // the plus mark of the download row
        {W + W / 2, H / 2, 0, LVHT_ONITEMICON},           // its small icon
        {2 * W + 10, H / 2, 0, LVHT_ONITEMLABEL},         // its text
        {150, H / 2, 0, LVHT_ONITEMLABEL},                // another column
        {W / 2, H + H / 2, 1, LVHT_ONITEMLABEL},          // the indent of a connection row
        {W + W / 2, H + H / 2, 1, LVHT_ONITEMSTATEICON},  // its state image, one level in
        {W / 2, 2 * H + 1, -1, LVHT_NOWHERE},             // below the rows
        {301, H / 2, -1, LVHT_NOWHERE},                   // right of the columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        HitTestRecord record;
        record.x = c.x;
        record.y = c.y;
        EXPECT_EQ(LVHitTest(list, record), c.row);
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_EQ(record.item, c.row);
    }
}

TEST_F(LVStateTest, IndentsReadAsATree) {
    Rows({0, 1, 1, 0});
    struct Case {
        std::int32_t row, relation, expected;
    };
    // Rows 0 and 3 are top level, and 1 and 2 are children of 0. Row 0's next sibling is 3,
    // skipping the deeper rows, while row 1 has no previous one because row 0 is shallower.
    // Relation 6 and row 4 do not exist and give -1.
    const Case related[] = {
        {2, LVR_PARENT, 0},       {0, LVR_PARENT, -1},      {0, LVR_FIRSTCHILD, 1},   {1, LVR_FIRSTCHILD, -1},
        {3, LVR_FIRSTCHILD, -1},  {1, LVR_NEXTSIBLING, 2},  {2, LVR_NEXTSIBLING, -1}, {2, LVR_FIRSTSIBLING, 1},
        {1, LVR_FIRSTSIBLING, 1}, {1, LVR_LASTSIBLING, 2},  {0, LVR_LASTSIBLING, 3},  {3, LVR_PREVSIBLING, 0},
        {1, LVR_PREVSIBLING, -1}, {0, LVR_NEXTSIBLING, 3},  {0, 6, -1},               {4, LVR_PARENT, -1},
    };
    for (const Case& c : related) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " relation " << c.relation);
        EXPECT_EQ(LVRelatedItem(list, c.row, c.relation), c.expected);
    }
    EXPECT_EQ(LVCountRelated(list, 0, LVC_CHILDREN), 2);
    // A sibling count includes the row itself: rows 0 and 3 make 2.
    EXPECT_EQ(LVCountRelated(list, 3, LVC_SIBLINGS), 2);
    EXPECT_EQ(LVCountRelated(list, 2, LVC_ANCESTORS), 1);
    EXPECT_EQ(LVCountRelated(list, 0, LVC_ANCESTORS), 0);
    EXPECT_EQ(LVCountRelated(list, 1, LVC_SIBLINGS), 2);
    EXPECT_EQ(LVCountRelated(list, 1, 3), 0);
}

TEST(LVStateMasks, StateImageBitsRoundTrip) {
    EXPECT_EQ(LVStateToMask(1), 4096);
    EXPECT_EQ(LVStateToMask(3), 12288);
    EXPECT_EQ(LVStateToMask(0), 0);
    struct Case {
        std::int32_t bits, state;
    };
    // Division to the nearest integer, halves to the even neighbour.
    for (const Case c : {Case{8192, 2}, Case{6144, 2}, Case{2048, 0}, Case{10240, 2}, Case{14336, 4},
                         Case{-4096, -1}, Case{4095, 1}}) {
        // In units of 4096, 6144 is 1.5 and goes up to 2, 10240 is 2.5 and goes down to 2, and
        // 2048 is 0.5 and gives 0.
        EXPECT_EQ(LVMaskToState(c.bits), c.state) << c.bits;
    }
}

TEST_F(LVStateTest, SmallerWrappersSpeakTheListMessages) {
    store.AddColumn("Nombre", ColumnAlign::Left, 96);
    Rows({0, 0, 0});
    EXPECT_EQ(LVGetItemCount(list), 3);
    EXPECT_TRUE(LVSetColumnWidth(list, 0, 120));
    EXPECT_FALSE(LVSetColumnWidth(list, 1, 120));
    EXPECT_EQ(LVSetExtendedStyle(list, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT), 0u);
    // The call returns the style from before the change, and the second argument limits which bits
    // change.
    EXPECT_EQ(LVSetExtendedStyle(list, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES), LVS_EX_FULLROWSELECT);
    EXPECT_EQ(LVSetStateImageList(list, 0x10), 0u);
    EXPECT_EQ(LVSetStateImageList(list, 0x20), 0x10u);

    EXPECT_EQ(LVGetSelectedFocused(list), -1);
    EXPECT_TRUE(LVSelectItem(list, 2));
    EXPECT_EQ(LVGetSelectedFocused(list), 2);
    // Clears only the focus bit. Row 2 stays selected, so the search for a selected row finds it
    // while the one needing both bits gives -1.
    EXPECT_TRUE(LVSetItemState(list, 2, 0, LVIS_FOCUSED));
    EXPECT_EQ(LVGetSelectedFocused(list), -1);
    EXPECT_EQ(LVGetNextItem(list, -1, LVNI_SELECTED), 2);
    EXPECT_FALSE(LVSelectItem(list, 3));

    // With room for one row, making row 2 visible must put it at the top.
    store.SetCountPerPage(1);
    EXPECT_TRUE(LVEnsureVisible(list, 2, true));
    EXPECT_EQ(store.TopIndex(), 2);
    EXPECT_FALSE(LVEnsureVisible(list, 3, false));

    char text[] = "archivo.zip";
    ListItemRecord set;
    set.mask = LVIF_TEXT | LVIF_PARAM;
    set.item = 1;
    set.text = text;
    set.param = 42;
    EXPECT_TRUE(LVSetItem(list, set));
    char out[16] = {};
    ListItemRecord get;
    get.mask = LVIF_TEXT | LVIF_PARAM;
    get.item = 1;
    get.text = out;
    // The reader supplies the buffer and its size; the 11 characters and their terminator fit in
    // 16.
    get.textMax = sizeof out;
    EXPECT_TRUE(LVGetItem(list, get));
    EXPECT_STREQ(out, "archivo.zip");
    EXPECT_EQ(get.param, 42);
    get.item = 3;
    EXPECT_FALSE(LVGetItem(list, get));
}

}  // namespace
}  // namespace listview
