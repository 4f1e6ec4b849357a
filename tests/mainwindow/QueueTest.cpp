// The window's queue: how many downloads run at once, in which order the
// waiting ones begin, and what a pause, a cancel or a removal does to one
// that waits; and what the window remembers of itself.
#include <gtest/gtest.h>

#include "Form1LogicFixture.h"
#include "mainwindow/ListRefresh.h"
#include "mainwindow/WindowSettings.h"

using namespace mainwindow;
using namespace mainwindow::fakes;

namespace {

class QueueTest : public Form1LogicTest {
protected:
    // Adds n downloads a.bin, b.bin, ... under a limit.
    void Add(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + made.size())) + ".bin";
            logic->StartDownload("http://127.0.0.1/" + name, "5");
        }
    }
    // Which of the made downloads have been started, as a string of 0 and 1.
    std::string Begun() const {
        std::string begun;
        for (const auto& d : made) begun += d->startedUrl.empty() ? '0' : '1';
        return begun;
    }
};

}  // namespace

TEST_F(QueueTest, AtMostTheLimitRunAndTheRestBeginInTheOrderAdded) {
    logic->SetSimultaneous(3);
    Add(6);
    EXPECT_EQ(Begun(), "111000");
    logic->Timer1_Timer();
    EXPECT_EQ(list.Sub(4, ColState), "En cola");
    EXPECT_EQ(list.Sub(6, ColState), "En cola");
    EXPECT_EQ(list.Sub(6, ColProgress), "");  // no bar while it waits
    EXPECT_EQ(Begun(), "111000");

    made[1]->state = StateComplete;  // one ends: the oldest waiting begins
    logic->Timer1_Timer();
    EXPECT_EQ(Begun(), "111100");
    made[0]->state = StateError;  // one fails
    made[2]->state = StateDownloading;
    made[2]->split = true;
    logic->Timer1_Timer();
    EXPECT_EQ(Begun(), "111110");
    list.selected = 3;  // one is paused from the toolbar
    logic->SelectionChanged();
    logic->Toolbar1_ButtonClick(CmdPauseResume);
    EXPECT_EQ(made[2]->state, StatePaused);
    EXPECT_EQ(Begun(), "111111");
}

TEST_F(QueueTest, AWaitingRowCanBePausedCancelledOrRemovedWithoutEverBeginning) {
    logic->SetSimultaneous(1);
    Add(4);
    logic->Timer1_Timer();
    list.selected = 2;
    logic->SelectionChanged();
    EXPECT_TRUE(ui.lastToolbar.Button(CmdPauseResume).enabled);
    EXPECT_TRUE(ui.lastToolbar.Button(CmdCancel).enabled);
    logic->Toolbar1_ButtonClick(CmdPauseResume);  // out of the queue
    EXPECT_EQ(list.Sub(2, ColState), "Pausado");
    EXPECT_EQ(ui.lastToolbar.Button(CmdPauseResume).caption, ResumeCaption);
    list.selected = 3;
    logic->SelectionChanged();
    logic->Toolbar1_ButtonClick(CmdCancel);
    EXPECT_EQ(list.Sub(3, ColState), "Cancelado");
    EXPECT_EQ(made[2]->cancelCalls, 0);  // it never began: nothing of it to cancel
    list.selected = 4;
    logic->RunListCommand(ListCommand::Remove);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(list.Count(), 3);

    made[0]->state = StateComplete;
    logic->Timer1_Timer();
    EXPECT_EQ(Begun(), "1000");  // the paused one waits for its resume, the cancelled one for nothing
    list.selected = 2;
    logic->SelectionChanged();
    logic->Toolbar1_ButtonClick(CmdPauseResume);  // back in the queue, and room for it
    EXPECT_EQ(Begun(), "1100");
}

TEST_F(QueueTest, RaisingTheLimitBeginsMoreAndNoLimitBeginsEveryOne) {
    logic->SetSimultaneous(2);
    Add(5);
    EXPECT_EQ(Begun(), "11000");
    logic->SetSimultaneous(4);
    EXPECT_EQ(Begun(), "11110");
    logic->SetSimultaneous(1);  // what runs goes on
    Add(1);
    EXPECT_EQ(Begun(), "111100");
}

TEST(RowStateWord, TheEnginesWordsAndOneForWaiting) {
    EXPECT_EQ(RowStateWord(StateQueued), "En cola");
    EXPECT_EQ(RowStateWord(StatePaused), "Pausado");
    EXPECT_EQ(RowStateWord(StateError), "Error");
}

TEST(WindowSettings, ReadsWhatItWritesAndSkipsWhatItCannotRead) {
    WindowSettings s;
    s.columnWidths = {1440, 900, 0, 20000};
    s.connections = 7;
    s.simultaneous = 10;
    EXPECT_EQ(ParseWindowSettings(FormatWindowSettings(s)), s);
    const std::pair<const char*, WindowSettings> cases[] = {
        {"", WindowSettings{}},
        {"simultaneous 0\nconnections 11\n", WindowSettings{}},
        {"columns 10 x 30\nsimultaneous 2", WindowSettings{{}, std::nullopt, 2}},
        {"columns 10 20\r\nunknown 5\n", WindowSettings{}},
        {"columns 10 20\nconnections 1\n", WindowSettings{{10, 20}, 1, DefaultSimultaneous}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseWindowSettings(text), expected) << text;
}

TEST_F(QueueTest, RowsWithoutAServerNameShowTheUrlsAndAFailureItsPicture) {
    logic->SetSimultaneous(1);
    Add(3);
    made[0]->state = StateError;
    made[0]->url = "http://127.0.0.1/a.bin";
    logic->Timer1_Timer();
    EXPECT_EQ(list.rows[0].text, "a.bin");
    EXPECT_EQ(ui.replaced[list.rows[0].key], "state 7");
    EXPECT_EQ(list.rows[1].text, "b.bin");  // waiting, then begun: the server's name follows
    made[1]->url = "http://127.0.0.1/b.bin";
    made[1]->state = StateDownloading;
    made[1]->fileName = "b(1).bin";
    logic->Timer1_Timer();
    EXPECT_EQ(list.rows[1].text, "b(1).bin");
    EXPECT_EQ(ui.replaced[list.rows[1].key], "/tmp/Descargas/b(1).bin");
    // A failure after its file was made keeps the file's picture; one that
    // waited in the queue (named from its URL there) and got no file shows the failure's.
    made[1]->state = StateError;
    logic->Timer1_Timer();
    EXPECT_EQ(ui.replaced[list.rows[1].key], "/tmp/Descargas/b(1).bin");
    ASSERT_EQ(Begun(), "111");
    EXPECT_EQ(list.rows[2].text, "c.bin");
    made[2]->state = StateError;
    logic->Timer1_Timer();
    EXPECT_EQ(list.rows[2].text, "c.bin");
    EXPECT_EQ(ui.replaced[list.rows[2].key], "state 7");
}
