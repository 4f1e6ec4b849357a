// The main window offscreen: its controls, its layout, and a download from a
// local server seen through the list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <fstream>
#include <sstream>

#include "listview/qt/QtListView.h"
#include "mainwindow/qt/Form1.h"
#include "platform/MessageBox.h"
#include "support/QtTestPlatform.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

using mainwindow::qt::Form1;

namespace {

class Form1Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestPlatform(); }

    void SetUp() override {
        form = std::make_unique<Form1>(nullptr, program.path());
        platform::SetMessageBoxHook([this](const std::string& text, const std::string& title) {
            boxes.emplace_back(text, title);
        });
        form->SetConfirm([this](const std::string& q) {
            questions.push_back(q);
            return answer;
        });
        form->Form_Load();
    }

    void TearDown() override {
        form.reset();
        platform::SetMessageBoxHook({});
    }

    // Sets the window's inner size in twips.
    void ResizeTwips(int w, int h) {
        form->resize(form->Px(w), form->Px(h));
        QApplication::processEvents();
    }

    int T(int pixels) const { return form->Twips(pixels); }

    std::string Cell(int row, int sub) const { return form->Rows().Text(row, sub); }

    // What the window wrote into its downloads folder under that name.
    std::string Downloaded(const std::string& name) const {
        std::ifstream file(program.path() + "Descargas/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // The first answer breaks off after `kept` bytes of the body; every later
    // request is served its range of the content.
    static void BreakOffThenServeRanges(test::ScriptedHttpServer& server, const std::string& content,
                                        std::size_t kept) {
        test::Script first;
        first.Send(test::HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: " +
                                                    std::to_string(content.size()) + "\r\n"));
        first.Send(content.substr(0, kept)).Close();
        server.Enqueue(first);
        server.SetHandler(test::ScriptedHttpServer::RangeFile(content));
    }

    // The request goes on from the kept bytes, fetching at most a small overlap twice.
    static void ExpectGoesOnFrom(const std::string& request, std::size_t kept) {
        std::int64_t start = -1, end = -1;
        ASSERT_TRUE(test::ParseRangeRequest(request, &start, &end)) << request;
        EXPECT_LE(start, static_cast<std::int64_t>(kept));
        EXPECT_GE(start, static_cast<std::int64_t>(kept) - 65536);
    }

    test::TempFolder program;
    std::unique_ptr<Form1> form;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<std::string> questions;
    bool answer = true;
};

// One pixel of rounding either way, in twips.
constexpr int Slack = 30;

}  // namespace

TEST_F(Form1Test, ControlsCaptionsAndColumns) {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Parvelio [Versión 2.0.0]"));
    EXPECT_FALSE(form->windowIcon().isNull());

    const char* captions[] = {"Pausar      ", "Cancelar     ", "Abrir          ", "Abrir carpeta de descargas",
                              "Limpiar erróneos y completos"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(form->Buttons[i]->iconText(), QString::fromUtf8(captions[i]));
        EXPECT_FALSE(form->Buttons[i]->icon().isNull());
    }
    EXPECT_EQ(form->Toolbar1->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Each button is as wide as its caption with its trailing blanks.
    auto* pause = qobject_cast<QToolButton*>(form->Toolbar1->widgetForAction(form->Buttons[0]));
    auto* cancel = qobject_cast<QToolButton*>(form->Toolbar1->widgetForAction(form->Buttons[1]));
    const QFontMetrics fm(pause->font());
    // Button 1 is as wide as the longer of "Pausar" and "Reanudar", so the toolbar never moves when it turns.
    const int pauseText = std::max(fm.horizontalAdvance("Pausar      "), fm.horizontalAdvance("Reanudar  "));
    EXPECT_EQ(pause->width() - pauseText, cancel->width() - fm.horizontalAdvance("Cancelar     "));
    EXPECT_GT(pause->width(), 32 + fm.horizontalAdvance("Pausar      "));

    EXPECT_EQ(form->Label2->text(), QString::fromUtf8("Número de conexiones:"));
    // The whole caption, colon included, stands left of the text box.
    EXPECT_GE(form->Label2->width(), form->Label2->sizeHint().width());
    EXPECT_GE(form->Label2->x(), 0);
    EXPECT_LE(form->Label2->geometry().right() + form->Px(60), form->Text1->x());  // never touching it
    EXPECT_EQ(form->Text1->text(), "5");
    EXPECT_FALSE(form->Text1->isReadOnly());  // typed, or stepped with Up and Down
    EXPECT_EQ(form->Label1->text(), "URL:");
    EXPECT_EQ(form->Command1->text(), "Descargar");
    EXPECT_FALSE(form->Command1->icon().isNull());
    EXPECT_TRUE(form->Combo1->isEditable());
    ASSERT_EQ(form->Combo1->count(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(form->Combo1->itemText(i).startsWith("http://"));
    EXPECT_FALSE(form->Timer1.Running());

    const char* headers[] = {"Nombre", "Tipo", "Estado", "Progreso", "Velocidad", "Tiempo restante", "Descargado", "URL"};
    const listview::ColumnAlign aligns[] = {listview::ColumnAlign::Left,   listview::ColumnAlign::Centre,
                                            listview::ColumnAlign::Left,   listview::ColumnAlign::Centre,
                                            listview::ColumnAlign::Right,  listview::ColumnAlign::Right,
                                            listview::ColumnAlign::Right,  listview::ColumnAlign::Left};
    const int widths[] = {1440, 1440, 1200, 1440, 1440, 1200, 1440, 4000};
    ASSERT_EQ(form->Rows().ColumnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(form->Rows().Column(c)->header, headers[c]);
        EXPECT_EQ(form->Rows().Column(c)->align, aligns[c]);
        if (c < 7) {
            EXPECT_NEAR(T(form->Rows().Column(c)->width), widths[c], Slack);
        }
    }
    // The URL column takes what the others leave, and never less than its start.
    int used = 0;
    for (int c = 0; c < 7; ++c) used += form->Rows().Column(c)->width;
    EXPECT_GE(T(form->Rows().Column(7)->width), 4000 - Slack);
    EXPECT_EQ(form->Rows().Column(7)->width, std::max(form->Px(4000), form->ListView1->viewport()->width() - used));
    EXPECT_EQ(form->ImageList1.Count(), 8);
    EXPECT_EQ(form->ImageList2.Count(), 6);
    EXPECT_EQ(form->ilStateIcons.Count(), 3);
    EXPECT_NE(form->Rows().ExtendedStyle() & listview::LVS_EX_FULLROWSELECT, 0u);
    EXPECT_EQ(form->Rows().ImageList(listview::LVSIL_STATE), form->ilStateIcons.Handle());
    EXPECT_EQ(form->Rows().ImageList(listview::LVSIL_SMALL), 0u);  // attached with the first download
    EXPECT_NEAR(T(form->ListView1->y()), T(form->Toolbar1->height()) + 30, Slack);
}

TEST_F(Form1Test, ConnectionCountRunsFromOneToTenWithUpRaising) {
    for (int i = 0; i < 8; ++i) form->VScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);  // the up arrow
    EXPECT_EQ(form->Text1->text(), "10");
    form->VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the down arrow
    EXPECT_EQ(form->Text1->text(), "9");
    for (int i = 0; i < 15; ++i) form->VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(form->Text1->text(), "1");
}

TEST_F(Form1Test, MissingPictureLeavesThePlaceholder) {
    platform::qt::ImageList list(32, 32);
    Form1::ImgLstAddIcon32(list, "ICON_99", true);
    Form1::ImgLstAddIcon32(list, "ICON_2", true);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Pixmap(0).toImage(), platform::qt::ImageList::Placeholder().pixmap(32, 32).toImage());
    EXPECT_NE(list.Pixmap(1).toImage(), list.Pixmap(0).toImage());
}

TEST_F(Form1Test, LayoutFollowsTheWidthAboveTheMinimumThatKeepsEveryControlWhole) {
    struct Step {
        int w, h, picLeft;
    };
    // The container is 2950 twips wide, or wider where its label needs more room.
    const int picWidth = T(form->PicConteiner2->width());
    EXPECT_GE(picWidth, 2950 - Slack);
    const int narrow = T(form->minimumWidth()) + 300;
    const Step steps[] = {
        {17000, 6000, 17000 - picWidth},    // at the right end
        {narrow, 7000, narrow - picWidth},  // narrower: it would leave the window, so it moves along
        {17500, 5000, 17500 - picWidth},    // wider again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.w);
        ResizeTwips(s.w, s.h);
        const int w = T(form->width()), h = T(form->height());
        EXPECT_NEAR(T(form->ListView1->x()), 120, Slack);
        EXPECT_NEAR(T(form->ListView1->width()), w - 260, Slack);
        EXPECT_NEAR(T(form->ListView1->height()), h - T(form->ListView1->y()) - 650 - 375, 2 * Slack);
        EXPECT_NEAR(T(form->Combo1->width()), w - 2700, Slack);
        EXPECT_NEAR(T(form->Command1->x()), w - 1815 - 150, Slack);
        EXPECT_NEAR(T(form->PicConteiner2->x()), s.picLeft, Slack);
        EXPECT_NEAR(T(form->StatusBar1->y() + form->StatusBar1->height()), h, Slack);
        EXPECT_NEAR(T(form->PicConteiner->y()), h - 375 - 650, Slack);
        // The header runs to the list's edge (or its scroll bar), its sections to the header's end.
        QHeaderView* header = form->ListView1->Header();
        EXPECT_EQ(header->width(), form->ListView1->viewport()->width());
        EXPECT_GE(header->length(), header->width());
    }

    const QRect list = form->ListView1->geometry(), combo = form->Combo1->geometry(),
                button = form->Command1->geometry(), pic = form->PicConteiner2->geometry();
    form->showMinimized();
    QApplication::processEvents();
    form->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(form->ListView1->geometry(), list);
    EXPECT_EQ(form->Combo1->geometry(), combo);
    EXPECT_EQ(form->Command1->geometry(), button);
    EXPECT_EQ(form->PicConteiner2->geometry(), pic);

    // Half of a 1366-pixel screen, and less than the minimum: every control
    // stays whole and apart; the last buttons give up their captions first.
    EXPECT_LE(form->minimumWidth(), 683 - 16);  // room for a frame
    for (const int pixels : {683, 100}) {
        SCOPED_TRACE(pixels);
        form->resize(pixels, form->Px(900));
        QApplication::processEvents();
        if (pixels < form->minimumWidth()) {
            EXPECT_EQ(form->size(), form->minimumSize());
        }
        const QRect inside = form->rect();
        EXPECT_TRUE(inside.contains(QRect(form->PicConteiner2->mapTo(form.get(), QPoint(0, 0)), form->PicConteiner2->size())));
        int buttonsRight = 0;
        bool captionsFirst = true, captionSeen = true;
        for (QAction* action : form->Buttons) {
            auto* button = qobject_cast<QToolButton*>(form->Toolbar1->widgetForAction(action));
            buttonsRight = std::max(buttonsRight, button->geometry().right());
            const bool captioned = button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
            if (captioned && !captionSeen) captionsFirst = false;
            captionSeen = captioned;
            EXPECT_FALSE(action->toolTip().trimmed().isEmpty());
        }
        EXPECT_TRUE(captionsFirst);
        EXPECT_LT(buttonsRight, form->PicConteiner2->x());
        for (QWidget* w : {static_cast<QWidget*>(form->Combo1), static_cast<QWidget*>(form->Command1),
                           static_cast<QWidget*>(form->ListView1), static_cast<QWidget*>(form->Spin1)})
            EXPECT_TRUE(inside.contains(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size())));
        EXPECT_LT(form->Combo1->geometry().right(), form->Command1->x());
        EXPECT_GE(T(form->ListView1->height()), 1200 - Slack);
    }
    auto* pause = qobject_cast<QToolButton*>(form->Toolbar1->widgetForAction(form->Buttons[0]));
    EXPECT_EQ(pause->toolButtonStyle(), Qt::ToolButtonIconOnly);  // at the minimum: pictures only
}

TEST_F(Form1Test, AnEmptyUrlBoxShowsTheMessageAndAddsNoRow) {
    form->Combo1->setEditText("");
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Inserte una Url.");
    EXPECT_EQ(boxes[0].second, "Parvelio");
    EXPECT_EQ(form->Rows().RowCount(), 0);
    EXPECT_FALSE(form->Timer1.Running());
}

TEST_F(Form1Test, DownloadFromALocalServerRunsToCompleteWithTheCompleteMark) {
    const std::string content = test::TestBytes(300000, 7);
    test::ScriptedHttpServer server;
    server.SetHandler(test::ScriptedHttpServer::RangeFile(content, 8192, std::chrono::milliseconds(2)));

    form->Combo1->setEditText(QString::fromStdString(server.Url("/datos.bin")));
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    ASSERT_EQ(form->Rows().RowCount(), 1);
    EXPECT_EQ(form->Rows().SelectedRow(), 0);
    EXPECT_EQ(Cell(0, 3), "0");
    EXPECT_EQ(form->Rows().ImageList(listview::LVSIL_SMALL), form->ImageList1.Handle());
    EXPECT_TRUE(form->Timer1.Running());

    const bool complete = QTest::qWaitFor([&] { return Cell(0, 2) == "Completo"; }, 20000);
    ASSERT_TRUE(complete) << "state: " << Cell(0, 2);
    EXPECT_EQ(Cell(0, 0), "datos.bin");
    EXPECT_EQ(Cell(0, 3), "100");
    EXPECT_EQ(form->Rows().Row(0)->StateImage(), 3);  // the complete mark
    EXPECT_EQ(Cell(0, 7), server.Url("/datos.bin"));
    EXPECT_GE(server.Connections(), 5);  // split over the five connections
    EXPECT_EQ(form->StatusPanel1->text(), "Listo");
    EXPECT_FALSE(form->Timer1.Running());

    EXPECT_TRUE(Downloaded("datos.bin") == content);
}

TEST_F(Form1Test, AnHttpsUrlTypedInTheBoxDownloadsAndARefusedCertificateSaysWhy) {
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    // The window trusts what the system store holds; the variable stands in
    // for a store that holds the run's own CA.
    setenv("SSL_CERT_FILE", test::TestCaFile("ca.pem").c_str(), 1);
    const std::string content = test::TestBytes(200000, 9);
    test::TlsTestServer good("good", [&](const std::string&) { return test::TlsTestServer::Answer{test::HttpOk(content)}; });
    test::TlsTestServer expired("expired", [](const std::string&) { return test::TlsTestServer::Answer{test::HttpOk("x")}; });

    const std::string url = "https://localhost:" + std::to_string(good.port()) + "/seguro.bin";
    form->Combo1->setEditText(QString::fromStdString(url));
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Completo"; }, 20000)) << "state: " << Cell(0, 2);
    EXPECT_EQ(Cell(0, 0), "seguro.bin");
    EXPECT_TRUE(Downloaded("seguro.bin") == content);

    form->Combo1->setEditText(QString::fromStdString("https://localhost:" + std::to_string(expired.port()) + "/x"));
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    ASSERT_EQ(form->Rows().RowCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(1, 2) == "Error"; }, 20000)) << "state: " << Cell(1, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusPanel1->text().contains("certificate has expired"); }, 5000))
        << form->StatusPanel1->text().toStdString();
    EXPECT_FALSE(std::ifstream(program.path() + "Descargas/x").good());  // nothing of it is kept
    unsetenv("SSL_CERT_FILE");
}

// Closed while its TLS bodies flow: the next run finds the row paused and
// goes on to the same bytes.
TEST_F(Form1Test, ClosingDuringATlsDownloadPausesAndTheNextRunContinuesToTheSameBytes) {
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    setenv("SSL_CERT_FILE", test::TestCaFile("ca.pem").c_str(), 1);
    const std::string content = test::TestBytes(24 * 1024 * 1024, 13);
    test::TlsTestServer server("good", test::TlsTestServer::RangesOf(content));
    server.ServeConcurrently();
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/cifrado.bin";
    test::TempFolder state;
    form = std::make_unique<Form1>(nullptr, program.path(), state.path());
    form->Form_Load();
    form->StartUrl(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Descargando" || Cell(0, 2) == "Completo"; }, 20000))
        << Cell(0, 2);
    form->close();  // as the window manager's close does
    form.reset();

    form = std::make_unique<Form1>(nullptr, program.path(), state.path());
    form->Form_Load();
    ASSERT_EQ(form->Rows().RowCount(), 1);
    if (Cell(0, 2) != "Completo") {
        ASSERT_EQ(Cell(0, 2), "Pausado");
        form->Rows().SelectRow(0);
        QApplication::processEvents();
        form->Buttons[0]->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Completo"; }, 60000)) << Cell(0, 2);
    }
    EXPECT_TRUE(Downloaded("cifrado.bin") == content);
    unsetenv("SSL_CERT_FILE");
}

TEST_F(Form1Test, PickingAUrlFromTheListStartsItAtOnce) {
    test::ScriptedHttpServer server;
    server.SetHandler(test::ScriptedHttpServer::RangeFile("hola", 4));
    form->Combo1->insertItem(0, QString::fromStdString(server.Url("/hola.txt")));
    form->Combo1->setCurrentIndex(-1);
    // With the keyboard: Down opens the list, Down again moves to the first
    // entry, Enter picks it.
    form->Combo1->setFocus();
    QTest::keyClick(form->Combo1, Qt::Key_Down);
    ASSERT_TRUE(form->Combo1->view()->isVisible());
    EXPECT_EQ(form->Rows().RowCount(), 0);  // opening the list starts nothing
    form->Combo1->view()->setCurrentIndex(form->Combo1->model()->index(0, 0));
    QTest::keyClick(form->Combo1->view(), Qt::Key_Return);
    ASSERT_EQ(form->Rows().RowCount(), 1);
    EXPECT_EQ(Cell(0, 7), server.Url("/hola.txt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Completo"; }, 20000));

    // With the mouse: a click on an entry of the open list.
    form->Combo1->showPopup();
    QAbstractItemView* list = form->Combo1->view();
    const QRect entry = list->visualRect(form->Combo1->model()->index(0, 0));
    QTest::mouseMove(list->viewport(), entry.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    EXPECT_EQ(form->Rows().RowCount(), 2);
}

TEST_F(Form1Test, TheWheelAndTheArrowKeysOverTheUrlBoxStartNothing) {
    form->Combo1->setCurrentIndex(-1);
    const QPoint centre = form->Combo1->rect().center();
    for (int notch : {-120, -120, 120}) {
        QWheelEvent wheel(centre, form->Combo1->mapToGlobal(centre), {}, {0, notch}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->Combo1->lineEdit(), &wheel);
    }
    QTest::keyClick(form->Combo1, Qt::Key_Up);
    form->Combo1->hidePopup();
    QApplication::processEvents();
    EXPECT_EQ(form->Rows().RowCount(), 0);
    EXPECT_EQ(form->Combo1->currentText(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Form1Test, EnterStartsTheTypedUrlExactlyAsDescargarDoesAndNothingCompletesInline) {
    // A prefix of a sample stays as typed.
    form->Combo1->setFocus();
    form->Combo1->lineEdit()->clear();
    QTest::keyClicks(form->Combo1->lineEdit(), "http://ftp.gnu.org/gnu/h");
    EXPECT_EQ(form->Combo1->currentText(), "http://ftp.gnu.org/gnu/h");
    EXPECT_TRUE(form->Combo1->lineEdit()->selectedText().isEmpty());

    const struct {
        QString typed;
    } cases[] = {{"http://127.0.0.1:9/nada.bin"}, {form->Combo1->itemText(0)}};  // not a sample, and a sample
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        form->Combo1->lineEdit()->setText(c.typed);
        QTest::keyClick(form->Combo1->lineEdit(), Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(form->Rows().RowCount(), ++rows);  // one download, never two
        EXPECT_EQ(Cell(rows - 1, 7), c.typed.toStdString());
    }
    form->Combo1->lineEdit()->clear();
    QTest::keyClick(form->Combo1->lineEdit(), Qt::Key_Enter);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Inserte una Url.");
    EXPECT_EQ(form->Rows().RowCount(), rows);
}

TEST_F(Form1Test, PauseResumeAndCancelFromTheToolbarOnARunningDownload) {
    const std::string content = test::TestBytes(3000000, 3);  // about ten seconds at this pace
    test::ScriptedHttpServer server;
    server.SetHandler(test::ScriptedHttpServer::RangeFile(content, 1024, std::chrono::milliseconds(20)));
    form->Combo1->setEditText(QString::fromStdString(server.Url("/lento.bin")));
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Descargando"; }, 10000));
    form->Logic().VerificState(1);
    ASSERT_TRUE(form->Buttons[0]->isEnabled());

    form->Buttons[0]->trigger();  // pause
    EXPECT_EQ(form->Buttons[0]->iconText(), "Reanudar  ");
    EXPECT_EQ(Cell(0, 2), "Pausado");
    EXPECT_EQ(Cell(0, 4), "");
    form->Buttons[0]->trigger();  // resume
    EXPECT_EQ(form->Buttons[0]->iconText(), "Pausar      ");
    EXPECT_TRUE(form->Timer1.Running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Descargando"; }, 10000));

    form->Buttons[1]->trigger();  // cancel
    EXPECT_EQ(Cell(0, 2), "Cancelado");
    EXPECT_EQ(Cell(0, 3), "");
    EXPECT_FALSE(form->Buttons[0]->isEnabled());
    EXPECT_FALSE(form->Buttons[1]->isEnabled());
    EXPECT_FALSE(std::ifstream(program.path() + "Descargas/lento.bin").good());  // the partial file is deleted

    form->Buttons[4]->trigger();  // clear
    EXPECT_EQ(form->Rows().RowCount(), 0);
    EXPECT_EQ(form->StatusPanel1->text(), "Listo");
}

TEST_F(Form1Test, BlanksAreAUrlThatFailsAsARowInError) {
    form->Combo1->setEditText("   ");
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(form->Rows().RowCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Error"; }, 5000)) << Cell(0, 2);
    EXPECT_EQ(Cell(0, 3), "");
    // The row is selected, so the status bar tells why it failed.
    EXPECT_TRUE(form->StatusPanel1->text().startsWith("Error: ")) << form->StatusPanel1->text().toStdString();
    EXPECT_FALSE(form->Timer1.Running());
}

TEST_F(Form1Test, KeysInTheListMoveTheToolbarAndTheFailureShownWithTheSelection) {
    form->StartUrl("http://127.0.0.1:9/nadie.bin");  // a port nobody listens on
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Error"; }, 10000)) << Cell(0, 2);
    form->StartUrl("esto no es una url");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(1, 2) == "Error"; }, 5000)) << Cell(1, 2);
    QApplication::processEvents();
    EXPECT_EQ(form->Rows().SelectedRow(), 1);
    const QString second = form->StatusPanel1->text();
    EXPECT_TRUE(second.startsWith("Error: ")) << second.toStdString();

    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(form->Rows().SelectedRow(), 0);
    EXPECT_EQ(form->StatusPanel1->text(), QString::fromUtf8("Error: Conexión rechazada (127.0.0.1:9)"));
    EXPECT_FALSE(form->Buttons[0]->isEnabled());

    // The tool tip of a row tells its own failure, wherever the selection is.
    const QPoint onSecond = form->ListView1->RowRect(1).center();
    QHelpEvent help(QEvent::ToolTip, onSecond, form->ListView1->viewport()->mapToGlobal(onSecond));
    QApplication::sendEvent(form->ListView1->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), second);
}

TEST_F(Form1Test, ClosingPausesAndTheNextRunContinuesToTheSameBytes) {
    const std::string content = test::TestBytes(600000, 11);
    test::ScriptedHttpServer server;
    server.SetHandler(test::ScriptedHttpServer::RangeFile(content, 1024, std::chrono::milliseconds(20)));
    test::TempFolder state;
    form = std::make_unique<Form1>(nullptr, program.path(), state.path());
    form->Form_Load();
    form->StartUrl(server.Url("/continuo.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Descargando"; }, 10000)) << Cell(0, 2);
    form->close();  // as the window manager's close does
    EXPECT_TRUE(state.Exists("downloads"));
    form.reset();
    // Slow only until the close: on a loaded machine the rest at that pace
    // could outlast the wait below.
    server.SetHandler(test::ScriptedHttpServer::RangeFile(content, 16384));

    form = std::make_unique<Form1>(nullptr, program.path(), state.path());
    form->Form_Load();
    ASSERT_EQ(form->Rows().RowCount(), 1);
    EXPECT_EQ(Cell(0, 0), "continuo.bin");
    EXPECT_EQ(Cell(0, 7), server.Url("/continuo.bin"));
    if (Cell(0, 2) != "Completo") {
        ASSERT_EQ(Cell(0, 2), "Pausado");
        form->Rows().SelectRow(0);
        QApplication::processEvents();
        ASSERT_EQ(form->Buttons[0]->iconText(), "Reanudar  ");
        form->Buttons[0]->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Completo"; }, 20000)) << Cell(0, 2);
    }
    EXPECT_TRUE(Downloaded("continuo.bin") == content);
    EXPECT_FALSE(std::ifstream(program.path() + "Descargas/continuo.bin.parvelio").good());

    // A third run finds it complete, with no beep and its complete mark.
    form.reset();
    form = std::make_unique<Form1>(nullptr, program.path(), state.path());
    form->Form_Load();
    ASSERT_EQ(form->Rows().RowCount(), 1);
    EXPECT_EQ(Cell(0, 2), "Completo");
    EXPECT_EQ(form->Rows().Row(0)->StateImage(), 3);
}

TEST_F(Form1Test, ADroppedLinkOrTextAndAPasteIntoTheListStartTheirUrls) {
    auto drop = [&](QMimeData* data) {
        const QPoint at = form->ListView1->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        if (accepted) QApplication::sendEvent(form.get(), &dropped);
        return accepted;
    };
    QMimeData link;  // as a browser drags a link
    link.setUrls({QUrl("http://127.0.0.1:9/enlace.bin")});
    link.setText("http://127.0.0.1:9/enlace.bin");
    EXPECT_TRUE(drop(&link));
    QMimeData text;
    text.setText("http://127.0.0.1:9/uno\nhttp://127.0.0.1:9/dos\n");
    EXPECT_TRUE(drop(&text));
    QMimeData nothing;
    nothing.setText("esto no es una url");
    EXPECT_FALSE(drop(&nothing));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile("/tmp/local.txt")});
    EXPECT_FALSE(drop(&file));
    ASSERT_EQ(form->Rows().RowCount(), 3);
    EXPECT_EQ(Cell(0, 7), "http://127.0.0.1:9/enlace.bin");
    EXPECT_EQ(Cell(2, 7), "http://127.0.0.1:9/dos");

    QGuiApplication::clipboard()->setText("http://127.0.0.1:9/pegado");
    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(form->Rows().RowCount(), 4);
    EXPECT_EQ(Cell(3, 7), "http://127.0.0.1:9/pegado");
}

TEST_F(Form1Test, TheListsContextMenuAndItsKeysActOnTheRowUnderThePointer) {
    test::ScriptedHttpServer server;
    server.SetHandler([](const std::string&) {
        test::Script s;
        s.WaitForClient();  // a server that never answers
        return s;
    });
    form->StartUrl(server.Url("/callado.bin"));
    form->StartUrl("http://ana:clave@127.0.0.1:9/otro");
    QApplication::processEvents();

    // A right press selects the row under the pointer; the menu offers its commands.
    const QPoint first = form->ListView1->RowRect(0).center();
    QTest::mousePress(form->ListView1->viewport(), Qt::RightButton, {}, first);
    QTest::mouseRelease(form->ListView1->viewport(), Qt::RightButton, {}, first);
    ASSERT_EQ(form->Rows().SelectedRow(), 0);
    QStringList shown;
    bool cancelEnabled = false;
    // The menu runs its own loop: it is read and used from a timer inside it.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        watch.stop();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            shown << a->text();
            if (a->text() == "Cancelar") cancelEnabled = a->isEnabled();
        }
        for (QAction* a : menu->actions())
            if (a->text() == "Copiar URL") a->trigger();
        menu->close();
    });
    watch.start();
    QContextMenuEvent context(QContextMenuEvent::Mouse, first, form->ListView1->viewport()->mapToGlobal(first));
    QApplication::sendEvent(form->ListView1->viewport(), &context);
    EXPECT_EQ(shown, (QStringList{"Pausar", "Cancelar", "Abrir", "Copiar URL", "Abrir carpeta", "Quitar de la lista",
                                  QString::fromUtf8("Limpiar erróneos y completos")}));
    EXPECT_TRUE(cancelEnabled);  // connecting, and it can be left
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), server.Url("/callado.bin"));

    // Delete takes the connecting download out of the list at once: it has
    // written nothing, so nothing is asked.
    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_Delete);
    EXPECT_TRUE(questions.empty());
    ASSERT_EQ(form->Rows().RowCount(), 1);
    EXPECT_EQ(Cell(0, 7), "http://ana:***@127.0.0.1:9/otro");

    // The other row, picked with the mouse: its URL is copied with the
    // password masked.
    const QPoint second = form->ListView1->RowRect(0).center();
    QTest::mouseClick(form->ListView1->viewport(), Qt::LeftButton, {}, second);
    QApplication::processEvents();
    ASSERT_EQ(form->Rows().SelectedRow(), 0);
    form->Logic().RunListCommand(mainwindow::ListCommand::CopyUrl);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://ana:***@127.0.0.1:9/otro");
}

TEST_F(Form1Test, ASecondWindowOverTheSameListSaysSoAndLeavesTheListAlone) {
    test::TempFolder state;
    mainwindow::SavedListFile holder(state.path());
    ASSERT_TRUE(holder.Lock());
    ASSERT_TRUE(holder.Save({{mainwindow::SavedState::Failed, "http://127.0.0.1:9/x", "/tmp/", "", 1, 0, "x"}}));
    boxes.clear();
    form = std::make_unique<Form1>(nullptr, program.path(), state.path());
    form->Form_Load();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, mainwindow::AnotherWindowRemembersText);
    EXPECT_EQ(form->Rows().RowCount(), 0);
    form->StartUrl("http://127.0.0.1:9/y");
    form->close();
    EXPECT_EQ(holder.Load().size(), 1u);  // untouched
}

TEST_F(Form1Test, AFailureAfterSomeBytesContinuesIntoTheSameFileWithoutFetchingThemAgain) {
    const std::string content = test::TestBytes(400000, 5);
    const std::size_t kept = 250000;
    test::ScriptedHttpServer server;
    BreakOffThenServeRanges(server, content, kept);  // the server goes away in the middle of the body
    form->SetConnectionCount(1);
    form->StartUrl(server.Url("/sigue.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Error"; }, 10000)) << Cell(0, 2);
    QApplication::processEvents();
    ASSERT_EQ(form->Buttons[0]->iconText(), "Reanudar  ");
    ASSERT_TRUE(form->Buttons[0]->isEnabled());

    // Starting the same URL again goes on in that row, into that file.
    form->StartUrl(server.Url("/sigue.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Completo"; }, 20000)) << Cell(0, 2);
    EXPECT_EQ(form->Rows().RowCount(), 1);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(Downloaded("sigue.bin") == content);
    EXPECT_FALSE(std::ifstream(program.path() + "Descargas/sigue(1).bin").good());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    ExpectGoesOnFrom(requests[1], kept);
}

TEST_F(Form1Test, AFailedRowGoesOnFromAnotherAddressOfItsFileWithoutFetchingItsBytesAgain) {
    const std::string content = test::TestBytes(400000, 6);
    const std::size_t kept = 250000;
    test::ScriptedHttpServer server;
    BreakOffThenServeRanges(server, content, kept);  // the first address goes away in the middle of the body
    form->SetConnectionCount(1);
    form->StartUrl(server.Url("/caduca/fichero.bin?firma=1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Error"; }, 10000)) << Cell(0, 2);

    // The site gives a new link to the same file: the row goes on from it.
    const std::string refreshed = server.Url("/nueva/fichero.bin?firma=2");
    form->StartUrl(refreshed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Completo"; }, 20000)) << Cell(0, 2);
    EXPECT_EQ(form->Rows().RowCount(), 1);
    EXPECT_EQ(Cell(0, 7), refreshed);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(Downloaded("fichero.bin") == content);
    EXPECT_FALSE(std::ifstream(program.path() + "Descargas/fichero(1).bin").good());
    EXPECT_FALSE(std::ifstream(program.path() + "Descargas/fichero.bin.parvelio").good());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("/nueva/fichero.bin?firma=2"), std::string::npos) << requests[1];
    ExpectGoesOnFrom(requests[1], kept);
}

TEST_F(Form1Test, TheKeyboardAloneSetsTheCountOpensRowsCopiesAndOpensTheMenu) {
    form->Text1->setFocus();
    QTest::keyClick(form->Text1, Qt::Key_Up);
    EXPECT_EQ(form->ConnectionCount(), 6);
    form->Text1->selectAll();
    QTest::keyClicks(form->Text1, "9");
    EXPECT_EQ(form->ConnectionCount(), 9);
    QTest::keyClick(form->Text1, Qt::Key_Down);
    EXPECT_EQ(form->Text1->text(), "8");
    form->Text1->selectAll();
    QTest::keyClicks(form->Text1, "0");  // no count: refused, the count stays
    EXPECT_EQ(form->ConnectionCount(), 8);
    form->SetConnectionCount(3);

    const std::string content = test::TestBytes(400000, 3);
    test::ScriptedHttpServer server;
    server.SetHandler(test::ScriptedHttpServer::RangeFile(content, 1024, std::chrono::milliseconds(20)));
    form->StartUrl("http://ana:clave@" + server.Url("/teclas.bin").substr(7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Rows().Row(0)->StateImage() == 1; }, 10000));
    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_Plus);
    EXPECT_EQ(form->Rows().RowCount(), 4);  // the download and its three connections
    QTest::keyClick(form->ListView1, Qt::Key_Left);
    EXPECT_EQ(form->Rows().RowCount(), 1);

    QTest::keyClick(form->ListView1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "http://ana:***@" + server.Url("/teclas.bin").substr(7));

    bool menuShown = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuShown = true;
            menu->close();
        }
    });
    watch.start();
    QTest::keyClick(form->ListView1, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menuShown);
}

TEST_F(Form1Test, ClosingOverADownloadWithoutRangesAsksFirst) {
    const std::string content = test::TestBytes(300000, 9);
    test::ScriptedHttpServer server;
    server.SetHandler([&content](const std::string&) {
        test::Script s;  // no Accept-Ranges: a pause of it cannot be continued
        s.Send(test::HttpResponse("200 OK", "Content-Length: " + std::to_string(content.size()) + "\r\n"));
        s.SendInPieces(content, 1024, std::chrono::milliseconds(20));
        return s;
    });
    form->StartUrl(server.Url("/sin-rangos.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) == "Descargando"; }, 10000)) << Cell(0, 2);
    answer = false;
    EXPECT_FALSE(form->MayClose());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("sin-rangos.bin"), std::string::npos);
    EXPECT_NE(questions[0].find("desde cero"), std::string::npos);
    answer = true;
    EXPECT_TRUE(form->MayClose());
}

TEST_F(Form1Test, ANewRowIsScrolledIntoViewWhereverTheListWas) {
    for (int i = 0; i < 30; ++i) form->StartUrl("http://127.0.0.1:9/fila" + std::to_string(i));
    QApplication::processEvents();
    form->ListView1->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    ASSERT_FALSE(form->ListView1->viewport()->rect().contains(form->ListView1->RowRect(29)));
    form->StartUrl("http://127.0.0.1:9/ultima");
    QApplication::processEvents();
    EXPECT_EQ(form->Rows().SelectedRow(), 30);
    EXPECT_TRUE(form->ListView1->viewport()->rect().contains(form->ListView1->RowRect(30)));
}

TEST_F(Form1Test, AFocusedListWithNothingSelectedFramesTheRowTheKeysWouldTake) {
    form->StartUrl("http://127.0.0.1:9/marco");
    form->Rows().SelectRow(-1);
    form->StatusBar1->setFocus();
    QApplication::processEvents();
    const QRect band = form->ListView1->RowRect(0);
    const QImage unfocused = form->ListView1->viewport()->grab(band).toImage();
    form->activateWindow();
    form->ListView1->setFocus();
    QApplication::processEvents();
    if (!form->ListView1->hasFocus()) GTEST_SKIP() << "no keyboard focus on this platform";
    EXPECT_NE(form->ListView1->viewport()->grab(band).toImage(), unfocused);
}
