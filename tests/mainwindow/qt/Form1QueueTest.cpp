// The window's queue and its remembered columns, offscreen, against a local
// server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSpinBox>
#include <QTest>

#include "listview/qt/QtListView.h"
#include "mainwindow/qt/Form1.h"
#include "platform/MessageBox.h"
#include "support/QtTestPlatform.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using mainwindow::qt::Form1;

namespace {

class Form1QueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestPlatform(); }
    void SetUp() override {
        platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
    }
    void TearDown() override {
        form.reset();
        platform::SetMessageBoxHook({});
    }
    void Open(const std::string& stateFolder = {}) {
        form.reset();
        form = std::make_unique<Form1>(nullptr, program.path(), stateFolder);
        form->SetConfirm([](const std::string&) { return true; });
        form->Form_Load();
    }
    std::string Cell(int row, int sub) const { return form->Rows().Text(row, sub); }

    test::TempFolder program;
    std::unique_ptr<Form1> form;
};

}  // namespace

TEST_F(Form1QueueTest, SixUrlsRunAtMostThreeAtATimeAndTheNextBeginsWhenOneGoes) {
    test::ScriptedHttpServer server;
    server.SetHandler([](const std::string&) {
        test::Script s;
        s.WaitForClient();  // a server that never answers: every download stays connecting
        return s;
    });
    Open();
    EXPECT_EQ(form->Spin1->value(), 3);
    QString urls;
    for (int i = 0; i < 6; ++i) urls += QString::fromStdString(server.Url("/cola" + std::to_string(i) + ".bin")) + "\n";
    form->StartUrlsIn(urls);
    ASSERT_EQ(form->Rows().RowCount(), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() == 3 && Cell(5, 2) == "En cola"; }, 10000))
        << server.Connections() << " " << Cell(5, 2);
    for (int row : {3, 4, 5}) EXPECT_EQ(Cell(row, 2), "En cola") << row;
    QTest::qWait(300);
    EXPECT_EQ(server.Connections(), 3);

    form->Rows().SelectRow(0);  // one goes: the oldest waiting begins
    form->Logic().RunListCommand(mainwindow::ListCommand::Remove);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() == 4; }, 10000)) << server.Connections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(2, 2) != "En cola"; }, 5000));
    EXPECT_EQ(Cell(3, 2), "En cola");
    EXPECT_EQ(Cell(4, 2), "En cola");
    form->Spin1->setValue(10);  // more room: every one begins
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() == 6; }, 10000)) << server.Connections();
}

TEST_F(Form1QueueTest, TheUrlColumnTakesTheRestAndDraggedWidthsComeBack) {
    test::TempFolder state;
    Open(state.path());
    form->resize(1400, 500);
    QApplication::processEvents();
    const listview::ListRowStore& store = form->Rows();
    auto widths = [&] {
        int sum = 0;
        for (int c = 0; c < store.ColumnCount(); ++c) sum += store.Column(c)->width;
        return sum;
    };
    EXPECT_EQ(widths(), form->ListView1->viewport()->width());

    form->ListView1->Header()->resizeSection(0, 240);  // as a drag does
    form->Spin1->setValue(5);
    QApplication::processEvents();
    EXPECT_EQ(store.Column(0)->width, 240);
    EXPECT_EQ(widths(), form->ListView1->viewport()->width());
    form->close();

    Open(state.path());
    form->resize(1400, 500);
    QApplication::processEvents();
    EXPECT_NEAR(form->Rows().Column(0)->width, 240, 1);
    EXPECT_EQ(form->Spin1->value(), 5);
    form->resize(1900, 900);  // as wide as a maximised window on a large screen
    QApplication::processEvents();
    int sum = 0;
    for (int c = 0; c < form->Rows().ColumnCount(); ++c) sum += form->Rows().Column(c)->width;
    EXPECT_EQ(sum, form->ListView1->viewport()->width());
}
