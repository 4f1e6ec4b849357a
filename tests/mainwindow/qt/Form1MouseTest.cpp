// The mouse on the main window's list, over downloads from a local server:
// real presses on the marks, the popup of the download under the pointer,
// the double-click that opens a complete file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <memory>
#include <string>
#include <vector>

#include "listview/qt/QtListView.h"
#include "mainwindow/qt/Form1.h"
#include "mainwindow/qt/QtListMouse.h"
#include "platform/Shell.h"
#include "popup/qt/Form2.h"
#include "support/QtTestPlatform.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using mainwindow::qt::Form1;

namespace {

class Form1MouseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestPlatform(); }

    void SetUp() override {
        form = std::make_unique<Form1>(nullptr, program.path());
        form->Form_Load();
        platform::SetOpenHook([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
    }

    void TearDown() override {
        form.reset();
        platform::SetOpenHook({});
    }

    void Start(const std::string& path) {
        form->Combo1->setEditText(QString::fromStdString(server.Url(path)));
        QTest::mouseClick(form->Command1, Qt::LeftButton);
    }

    QWidget* Viewport() const { return form->ListView1->viewport(); }
    // The pointer goes there too: click and double-click ask where it is.
    void PointAt(QPoint at) const { QCursor::setPos(Viewport()->mapToGlobal(at)); }
    void Press(QPoint at) const {
        PointAt(at);
        QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    int Rows() const { return form->Rows().RowCount(); }
    int Mark(int row) const { return form->Rows().Row(row)->StateImage(); }

    test::TempFolder program;
    test::ScriptedHttpServer server;
    std::unique_ptr<Form1> form;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(Form1MouseTest, PressesOnTheMarkExpandAndCollapseARunningDownloadAndMovingShowsItsPopup) {
    const std::string content = test::TestBytes(3000000, 5);  // about ten seconds at this pace
    server.SetHandler(test::ScriptedHttpServer::RangeFile(content, 1024, std::chrono::milliseconds(20)));
    Start("/lento.bin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows() == 1 && Mark(0) == 1; }, 10000)) << "no expand mark";
    const std::string key = form->Rows().Row(0)->key;

    Press(form->ListView1->LabelRect(0).center());
    EXPECT_EQ(Rows(), 1) << "a press on the text does not expand";

    Press(form->ListView1->StateImageRect(0).center());
    ASSERT_EQ(Rows(), 6);
    EXPECT_EQ(Mark(0), 2);
    for (int row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(form->Rows().Row(row)->key, "");
        EXPECT_EQ(form->Rows().Row(row)->indent, 1);
        EXPECT_EQ(form->Rows().Text(row, 0), "lento.bin");
        EXPECT_EQ(form->Rows().Text(row, 7), server.Url("/lento.bin"));
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The presses closed the popup and kept the row: it shows again once the
    // pointer has been off the rows.
    QTest::mouseMove(Viewport(), QPoint(10, Viewport()->height() - 2));
    EXPECT_EQ(form->ListMouse().Handlers().LastItemIndex(), 0);
    for (int row = 1; row <= 5; ++row) QTest::mouseMove(Viewport(), form->ListView1->LabelRect(row).center());
    EXPECT_TRUE(form->Popup().Loaded());
    EXPECT_EQ(form->Popup().ShownKey(), key);
    EXPECT_EQ(form->ListMouse().Handlers().LastItemIndex(), 1);

    Press(form->ListView1->StateImageRect(0).center());
    EXPECT_FALSE(form->Popup().Loaded()) << "a press closes the popup";
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Mark(0), 1);
    form->Buttons[1]->trigger();  // cancel: the server need not go on
}

TEST_F(Form1MouseTest, ADoubleClickOpensTheCompleteFileAndClearingItClosesItsPopup) {
    server.SetHandler(test::ScriptedHttpServer::RangeFile("hola", 4));
    Start("/hola.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Rows().Text(0, 2) == "Completo"; }, 20000));
    const QPoint text = form->ListView1->LabelRect(0).center();
    PointAt(text);
    QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, text);
    EXPECT_EQ(opened, std::vector<std::string>{form->Logic().DownloadsFolderPath() + "hola.txt"});

    QTest::mouseMove(Viewport(), QPoint(10, Viewport()->height() - 2));
    QTest::mouseMove(Viewport(), text);
    ASSERT_TRUE(form->Popup().Loaded());
    // Over to the clear button: the download the popup holds is released.
    QWidget* clear = form->Toolbar1->widgetForAction(form->Buttons[4]);
    QCursor::setPos(clear->mapToGlobal(clear->rect().center()));
    QApplication::processEvents();
    form->Buttons[4]->trigger();
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(form->Popup().Loaded());
    EXPECT_EQ(form->ListMouse().Handlers().LastItemIndex(), 0);
    QTest::qWait(1200);  // past the popup's wait: nothing reads the released download
}
