// The logic on the real list store: rows and icons counted from 1 over a
// store that counts from 0, marks written through the list messages.
#include <gtest/gtest.h>

#include "MainWindowFakes.h"
#include "listview/ListRowStore.h"
#include "mainwindow/ListRefresh.h"
#include "mainwindow/RowStoreList.h"

using namespace mainwindow;
using namespace mainwindow::fakes;

TEST(RowStoreList, RefreshWritesTheStoreAndMarksACompletedDownload) {
    listview::ListRowStore store;
    RowStoreList list(store);
    FakeServices ui;
    Downloads downloads;
    auto d = std::make_shared<FakeDownloadScript>();
    d->state = StateComplete;
    d->fileName = "x.txt";
    d->fileSize = "3";
    d->bits = 3;
    d->percentage = 100;
    downloads.Add("KEYAAAAAA", std::make_unique<FakeDownload>(d));

    const int row = list.AddRow("KEYAAAAAA");
    EXPECT_EQ(row, 1);
    list.SetSmallIcon(row, 9);
    list.Select(row);
    list.AddRow("");  // a connection row below it
    EXPECT_EQ(store.Row(0)->smallIcon, 8);
    EXPECT_EQ(list.SmallIcon(1), 9);
    EXPECT_EQ(list.SelectedRow(), 1);
    EXPECT_EQ(list.ShownState(1), 0);  // a new row's empty tag

    std::vector<int> verified;
    RefreshDownloadList(list, downloads, ui, [&](int r) { verified.push_back(r); });
    EXPECT_EQ(store.Text(0, 0), "x.txt");
    EXPECT_EQ(store.Text(0, 2), "Completo");
    EXPECT_EQ(store.Row(0)->StateImage(), CompleteMark);
    EXPECT_EQ(store.Row(0)->shownState, "4");
    EXPECT_EQ(verified, std::vector<int>{1});

    int indent = 7;
    EXPECT_EQ(list.GetStateAndIndent(5, indent), 0);  // no such row: the indent is left alone
    EXPECT_EQ(indent, 7);
    list.RemoveRow(2);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Key(3), "");
}
