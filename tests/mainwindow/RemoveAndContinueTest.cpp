// A failed download going on from its bytes, a URL started again, and a row
// taken out of the list: what each does to the download and to its files.
#include <gtest/gtest.h>

#include "Form1LogicFixture.h"
#include "mainwindow/RemovalRules.h"

using namespace mainwindow;
using namespace mainwindow::fakes;

TEST(RemovalFor, AWholeFileStaysAndUnfinishedBytesGoOnlyAfterAYes) {
    struct Case {
        int state;
        bool partial;
        bool ask, discard;
    };
    const Case cases[] = {
        {StateComplete, false, false, false},   {StateComplete, true, false, false},
        {StateCancelled, false, false, false},  {StateError, false, false, true},
        {StateError, true, true, true},         {StatePaused, true, true, true},
        {StatePaused, false, false, true},      {StateDownloading, true, true, true},
        {StateConnecting, false, false, true},  {StateConnected, true, true, true},
        {StateStopped, false, false, true},
    };
    for (const Case& c : cases) {
        const Removal r = RemovalFor(c.state, c.partial);
        EXPECT_EQ(r.ask, c.ask) << c.state << " " << c.partial;
        EXPECT_EQ(r.discard, c.discard) << c.state << " " << c.partial;
    }
}

TEST(RemovalQuestion, NamesTheFileAndWhatWillBeLost) {
    const std::string running = RemovalQuestion("a.iso", "/d/a.iso", 2048, StateDownloading);
    EXPECT_NE(running.find("«a.iso»"), std::string::npos);
    EXPECT_NE(running.find("se detendrá"), std::string::npos);
    EXPECT_NE(running.find("/d/a.iso"), std::string::npos);
    EXPECT_EQ(RemovalQuestion("a", "/d/a", 1, StatePaused).find("se detendrá"), std::string::npos);
    EXPECT_NE(ClearQuestion({"/d/x", "/d/y"}).find("2 descargas con error:\n/d/x\n/d/y"), std::string::npos);
}

TEST_F(Form1LogicTest, AFailureWithKeptBytesOffersReanudarAndGoesOnInTheSameRow) {
    auto d = Start(StateError, "a.bin");
    d->continuable = true;
    auto other = Start(StateError, "b.bin");  // nothing kept: nothing to go on from
    list.selected = 1;
    logic->SelectionChanged();
    EXPECT_TRUE(ui.lastToolbar.Button(CmdPauseResume).enabled);
    EXPECT_EQ(ui.lastToolbar.Button(CmdPauseResume).caption, ResumeCaption);
    EXPECT_TRUE(logic->KeyOnList(ListKey::Space));
    EXPECT_EQ(d->resumeCalls, 1);
    EXPECT_EQ(d->state, StateDownloading);
    EXPECT_EQ(list.Count(), 2);
    list.selected = 2;
    logic->SelectionChanged();
    EXPECT_FALSE(ui.lastToolbar.Button(CmdPauseResume).enabled);
    logic->KeyOnList(ListKey::Space);
    EXPECT_EQ(other->resumeCalls, 0);
}

TEST_F(Form1LogicTest, StartingAUrlOfTheListContinuesItsRowOrAsksBeforeASecondCopy) {
    struct Case {
        int state;
        bool continuable;
        bool answer;
        int questions, newDownloads, resumes;
    };
    const Case cases[] = {
        {StatePaused, false, true, 0, 0, 1},      {StateError, true, true, 0, 0, 1},
        {StateError, false, true, 0, 1, 0},       {StateCancelled, false, true, 0, 1, 0},
        {StateDownloading, false, false, 1, 0, 0}, {StateDownloading, false, true, 1, 1, 0},
        {StateComplete, false, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        list.rows.clear();
        made.clear();
        ui.questions.clear();
        Make(program.Slash(), home.Slash());
        Start(StateDownloading, "otro.bin");
        auto d = Start(c.state, "a.bin");
        d->continuable = c.continuable;
        list.selected = 1;
        ui.answer = c.answer;
        logic->StartDownload("http://127.0.0.1/a.bin", "5");
        EXPECT_EQ(static_cast<int>(ui.questions.size()), c.questions);
        EXPECT_EQ(static_cast<int>(made.size()) - 2, c.newDownloads);
        EXPECT_EQ(d->resumeCalls, c.resumes);
        EXPECT_EQ(list.selected, c.newDownloads ? 3 : 2);  // the row it acts on, in sight
        EXPECT_EQ(list.shown, list.selected);
    }
}

TEST_F(Form1LogicTest, AnotherAddressOfAPausedOrFailedRowsFileContinuesThatRow) {
    struct Case {
        const char* why;
        int state;
        bool continuable;
        const char* url;
        const char* givenName;
        bool elsewhere;  // the row's file is in another folder
        bool continued;
    };
    const Case cases[] = {
        {"paused", StatePaused, false, "http://127.0.0.1:8081/espejo/a.bin", "", false, true},
        {"failed with bytes kept", StateError, true, "http://[::1]/a.bin?firma=2", "", false, true},
        {"the browser names the file", StatePaused, false, "http://127.0.0.1/descarga?id=7", "a.bin", false, true},
        {"failed with nothing kept", StateError, false, "http://127.0.0.1:8081/a.bin", "", false, false},
        {"running", StateDownloading, false, "http://127.0.0.1:8081/a.bin", "", false, false},
        {"another file", StatePaused, false, "http://127.0.0.1:8081/b.bin", "", false, false},
        {"the same name in another folder", StatePaused, false, "http://127.0.0.1:8081/a.bin", "", true, false},
        {"no URL at all", StatePaused, false, "a.bin", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        list.rows.clear();
        made.clear();
        Make(program.Slash(), home.Slash());
        Start(StateDownloading, "otro.bin");
        auto d = Start(c.state, "a.bin");
        d->continuable = c.continuable;
        d->partialFile = true;
        d->destination = c.elsewhere ? "/tmp/otra/" : logic->DownloadsFolderPath();
        list.selected = 1;
        logic->AddDownloads({{c.url, {"Cookie: sesion=9"}, c.givenName}}, "5");
        EXPECT_EQ(made.size(), c.continued ? 2u : 3u);
        EXPECT_EQ(d->continuedUrl, c.continued ? c.url : "");
        if (!c.continued) continue;
        EXPECT_EQ(d->headers, std::vector<std::string>{"Cookie: sesion=9"});
        EXPECT_EQ(list.Sub(2, ColURL), c.url);  // the row shows where it now comes from
        EXPECT_EQ(list.selected, 2);
        EXPECT_EQ(list.shown, 2);
    }
}

TEST_F(Form1LogicTest, QuitarKeepsAFinishedFileAndAsksBeforeUnfinishedBytesGo) {
    auto done = Start(StateComplete, "hecho.bin");
    auto running = Start(StateDownloading, "corre.bin");
    running->partialFile = true;
    running->bits = 4096;
    auto failed = Start(StateError, "fallo.bin");  // failed before its file was made

    list.selected = 1;
    logic->RunListCommand(ListCommand::Remove);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(done->cancelCalls, 0);
    EXPECT_TRUE(done->released);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.selected, 1);  // the next row, for the next Delete

    ui.answer = false;
    EXPECT_TRUE(logic->KeyOnList(ListKey::Delete));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].find("/tmp/Descargas/corre.bin"), std::string::npos);
    EXPECT_EQ(running->cancelCalls, 0);
    EXPECT_EQ(list.Count(), 2);
    ui.answer = true;
    logic->KeyOnList(ListKey::Delete);
    EXPECT_EQ(running->cancelCalls, 1);
    EXPECT_TRUE(running->released);

    logic->KeyOnList(ListKey::Delete);
    EXPECT_EQ(ui.questions.size(), 2u);  // nothing written: nothing asked
    EXPECT_EQ(failed->cancelCalls, 1);   // its control file is tidied all the same
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(logic->KeyOnList(ListKey::Delete) && list.Count() != 0);
}

TEST_F(Form1LogicTest, ClearingAsksBeforeFailedDownloadsTakeTheirBytesWithThem) {
    auto done = Start(StateComplete, "hecho.bin");
    auto failed = Start(StateError, "fallo.bin");
    failed->partialFile = true;
    auto paused = Start(StatePaused, "pausa.bin");
    paused->partialFile = true;

    ui.answer = false;
    logic->Toolbar1_ButtonClick(CmdClear);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].find("/tmp/Descargas/fallo.bin"), std::string::npos);
    EXPECT_EQ(ui.questions[0].find("pausa.bin"), std::string::npos);
    EXPECT_EQ(list.Count(), 3);

    ui.answer = true;
    logic->Toolbar1_ButtonClick(CmdClear);
    EXPECT_EQ(failed->cancelCalls, 1);
    EXPECT_EQ(done->cancelCalls, 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.rows[0].key, logic->GetDownloads().KeyAt(0));
    EXPECT_EQ(paused->cancelCalls, 0);
}

TEST_F(Form1LogicTest, AFailureThatCanGoOnIsKeptAsUnfinished) {
    auto d = Start(StateError, "a.bin");
    d->continuable = true;
    auto e = Start(StateError, "b.bin");
    e->errorNumber = 404;
    e->errorDescription = "HTTP 404 Not Found";
    const std::vector<SavedDownload> saved = logic->SavedDownloads();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].state, SavedState::Unfinished);
    EXPECT_TRUE(saved[0].reason.empty());
    EXPECT_EQ(saved[1].state, SavedState::Failed);
    EXPECT_EQ(saved[1].reason, "El servidor respondió HTTP 404 Not Found");
}

TEST_F(Form1LogicTest, ClosingWarnsOfRunningDownloadsThatWouldStartFromZero) {
    struct Case {
        int state;
        bool split;
        std::int64_t bits;
        bool lost;
    };
    const Case cases[] = {
        {StateDownloading, false, 100, true}, {StateDownloading, true, 100, false}, {StateConnected, false, 100, true},
        {StateDownloading, false, 0, false},  {StatePaused, false, 100, false},     {StateComplete, false, 100, false},
        {StateConnecting, false, 0, false},
    };
    for (const Case& c : cases) {
        auto d = Start(c.state, "uno.bin");
        d->split = c.split;
        d->bits = c.bits;
        EXPECT_EQ(logic->LostOnClosing(), c.lost ? std::vector<std::string>{"uno.bin"} : std::vector<std::string>{})
            << c.state << " " << c.split;
        d->state = StateCancelled;  // out of the way of the next case
    }
    EXPECT_NE(ClosingQuestion({"uno.bin"}).find("desde cero:\nuno.bin\n"), std::string::npos);
}
