// Starting downloads, the toolbar commands and VerificState over scripted downloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Form1LogicFixture.h"

using namespace mainwindow;
using namespace mainwindow::fakes;
namespace fs = std::filesystem;

TEST_F(Form1LogicTest, AnExactlyEmptyUrlGivesTheMessageAndNothingElse) {
    logic->StartDownload("", "5");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Inserte una Url."});
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(ui.pictures.empty());
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(ui.timerInterval, 0);
    EXPECT_FALSE(fs::exists(program.Path() / "Descargas"));
}

TEST_F(Form1LogicTest, StartAddsTheRowCreatesTheFolderStartsTheDownloadAndTheTimer) {
    logic->StartDownload("   ", "5");  // blanks are not empty: the engine judges them
    logic->StartDownload("http://127.0.0.1/b.zip", "7");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(fs::is_directory(program.Path() / "Descargas"));
    const FakeRow& row = list.rows[1];
    EXPECT_EQ(row.key.size(), 9u);
    EXPECT_NE(row.key, list.rows[0].key);
    EXPECT_EQ(row.text, "");
    EXPECT_EQ(row.sub[ColProgress], "0");
    EXPECT_EQ(row.sub[ColURL], "http://127.0.0.1/b.zip");
    EXPECT_EQ(row.icon, 10);  // the picture added for it, after the eight state pictures and the first row's
    EXPECT_EQ(list.selected, 2);
    EXPECT_EQ(ui.pictures, (std::vector<std::string>{list.rows[0].key, row.key}));
    EXPECT_EQ(made[1]->numOfConnections, 7);
    EXPECT_EQ(made[1]->startedUrl, "http://127.0.0.1/b.zip");
    EXPECT_EQ(made[1]->startedDestination, program.Slash() + "Descargas/");
    EXPECT_NE(logic->GetDownloads().Find(row.key), nullptr);
    EXPECT_EQ(logic->GetDownloads().KeyAt(0), list.rows[0].key);
    EXPECT_EQ(ui.timerInterval, 1000);
}

TEST_F(Form1LogicTest, ConnectionCountIsTheLeadingNumberRoundedHalfToEven) {
    EXPECT_EQ(Form1Logic::ConnectionCount("5"), 5);
    EXPECT_EQ(Form1Logic::ConnectionCount("10"), 10);
    EXPECT_EQ(Form1Logic::ConnectionCount("6.5"), 6);
    EXPECT_EQ(Form1Logic::ConnectionCount("7.5x"), 8);
    EXPECT_EQ(Form1Logic::ConnectionCount("abc"), 1);  // never 0: a download needs one connection
}

TEST_F(Form1LogicTest, DownloadsFolderFallsBackToHomeAndFailsWithAMessageAndNoRow) {
    std::ofstream(program.Path() / "Descargas") << "a file where the folder would go";
    Make(program.Slash(), home.Slash());
    EXPECT_EQ(logic->DownloadsFolderPath(), home.Slash() + "Descargas/");
    logic->StartDownload("http://127.0.0.1/a", "5");
    EXPECT_TRUE(fs::is_directory(home.Path() / "Descargas"));
    EXPECT_EQ(made.back()->startedDestination, home.Slash() + "Descargas/");

    list.rows.clear();
    made.clear();
    Make(program.Slash(), (home.Path() / "missing" / "deeper").string() + "/");
    logic->StartDownload("http://127.0.0.1/a", "5");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Descargas"), std::string::npos);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(made.empty());
}

TEST_F(Form1LogicTest, AnExistingFolderIsUsedUnchanged) {
    fs::create_directory(program.Path() / "Descargas");
    std::ofstream(program.Path() / "Descargas" / ".hidden") << "kept";
    Make(program.Slash(), home.Slash());
    logic->StartDownload("http://127.0.0.1/a", "5");
    EXPECT_TRUE(fs::exists(program.Path() / "Descargas" / ".hidden"));
    EXPECT_FALSE(fs::exists(home.Path() / "Descargas"));
}

TEST_F(Form1LogicTest, VerificStateSetsTheFirstThreeButtonsFromTheDownloadsState) {
    struct Case {
        int state;
        bool split;
        bool pauseEnabled;
        int pauseImage;
        bool cancelEnabled, openEnabled;
    };
    const Case cases[] = {
        {StateStopped, true, false, 1, false, false},   {StateCancelled, true, false, 1, false, false},
        {StateError, true, false, 1, false, false},     {StateDownloading, true, true, 1, true, false},
        {StateConnected, true, true, 1, true, false},   {StateDownloading, false, false, 1, true, false},
        {StateComplete, true, false, 1, false, true},   {StatePaused, true, true, 6, true, false},
        // Nothing to pause while connecting, but a silent server can be left.
        {StateConnecting, true, false, 1, true, false},
    };
    auto d = Start(StateDownloading);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " split " << c.split);
        d->state = c.state;
        d->split = c.split;
        const int shown = ui.toolbarShown;
        logic->VerificState(1);
        EXPECT_EQ(ui.toolbarShown, shown + 1);
        const ToolbarModel& t = logic->Toolbar();
        EXPECT_EQ(t.Button(1).enabled, c.pauseEnabled);
        EXPECT_EQ(t.Button(1).image, c.pauseImage);
        EXPECT_EQ(t.Button(1).caption, c.pauseImage == 6 ? "Reanudar  " : "Pausar      ");
        EXPECT_EQ(t.Button(2).enabled, c.cancelEnabled);
        EXPECT_EQ(t.Button(3).enabled, c.openEnabled);
        EXPECT_TRUE(t.Button(4).enabled && t.Button(5).enabled);
    }
    // Seen from a connection row, the buttons are those of the download above.
    list.AddConnectionRow();
    d->state = StatePaused;
    logic->VerificState(2);
    EXPECT_EQ(logic->Toolbar().Button(1).image, 6);
    EXPECT_TRUE(logic->Toolbar().Button(2).enabled);
}

TEST_F(Form1LogicTest, ButtonsOneToThreeDoNothingWithoutASelection) {
    auto d = Start(StateDownloading);
    list.selected = 0;
    ui.status = "untouched";
    for (int button : {1, 2, 3}) logic->Toolbar1_ButtonClick(button);
    EXPECT_EQ(d->pauseCalls + d->resumeCalls + d->cancelCalls, 0);
    EXPECT_TRUE(ui.opened.empty());
    EXPECT_EQ(ui.toolbarShown, 0);
    EXPECT_EQ(ui.status, "untouched");  // no refresh either
}

TEST_F(Form1LogicTest, PauseAndResumeAlternateByButtonImageAndActOnTheDownloadAboveAConnectionRow) {
    auto d = Start(StateDownloading);
    list.AddConnectionRow();
    list.selected = 2;
    logic->Toolbar1_ButtonClick(1);
    EXPECT_EQ(d->pauseCalls, 1);
    EXPECT_EQ(logic->Toolbar().Button(1).caption, "Reanudar  ");
    EXPECT_EQ(logic->Toolbar().Button(1).image, 6);
    EXPECT_EQ(list.rows[0].sub[ColState], "Pausado");  // refreshed at once

    ui.timerInterval = 0;
    logic->Toolbar1_ButtonClick(1);
    EXPECT_EQ(d->resumeCalls, 1);
    EXPECT_EQ(logic->Toolbar().Button(1).caption, "Pausar      ");
    EXPECT_EQ(ui.timerInterval, 1000);
    logic->Toolbar1_ButtonClick(1);
    EXPECT_EQ(d->pauseCalls, 2);
    EXPECT_EQ(ui.lastToolbar.Button(1).caption, "Reanudar  ");
}

TEST_F(Form1LogicTest, TheToolbarFollowsTheSelectedRowWhicheverWayItChanged) {
    auto a = Start(StateDownloading, "a");
    a->split = true;
    logic->VerificState(1);
    logic->Toolbar1_ButtonClick(CmdPauseResume);  // A paused: "Reanudar"
    ASSERT_EQ(logic->Toolbar().Button(1).caption, ResumeCaption);

    // A new row is selected: the buttons are B's, not A's.
    auto b = Start(StateConnecting, "b");
    b->split = true;
    ASSERT_EQ(list.selected, 2);
    logic->SelectionChanged();
    EXPECT_EQ(logic->Toolbar().Button(1).caption, PauseCaption);
    EXPECT_FALSE(logic->Toolbar().Button(1).enabled);
    EXPECT_TRUE(logic->Toolbar().Button(2).enabled);  // a connecting download can be cancelled
    EXPECT_EQ(ui.lastToolbar.Button(1).caption, PauseCaption);

    // B begins: the next refresh offers its pause.
    b->state = StateDownloading;
    logic->Timer1_Timer();
    EXPECT_TRUE(logic->Toolbar().Button(1).enabled);

    // Back to A (a key, a click, a right click: the list tells the same way).
    list.selected = 1;
    logic->SelectionChanged();
    EXPECT_EQ(logic->Toolbar().Button(1).caption, ResumeCaption);
    EXPECT_TRUE(logic->Toolbar().Button(1).enabled);

    // No row: buttons 1 to 3 idle.
    list.selected = 0;
    logic->SelectionChanged();
    for (int button : {1, 2, 3}) EXPECT_FALSE(logic->Toolbar().Button(button).enabled) << button;
    EXPECT_EQ(logic->Toolbar().Button(1).caption, PauseCaption);
    EXPECT_TRUE(logic->Toolbar().Button(4).enabled && logic->Toolbar().Button(5).enabled);
}

TEST_F(Form1LogicTest, AFailedRowTellsWhyInItsToolTipAndInTheStatusBarWhileSelected) {
    auto ok = Start(StateDownloading, "ok");
    auto bad = Start(StateError, "bad");
    bad->url = "http://127.0.0.1:9/bad";
    bad->errorNumber = 10061;
    bad->errorDescription = "Connection refused.";
    EXPECT_EQ(logic->FailureOfRow(1), "");
    EXPECT_EQ(logic->FailureOfRow(2), "Error: Conexión rechazada (127.0.0.1:9)");

    list.selected = 2;
    logic->Timer1_Timer();
    EXPECT_EQ(ui.status, "Error: Conexión rechazada (127.0.0.1:9)");
    list.selected = 1;
    logic->SelectionChanged();
    EXPECT_EQ(ui.status, "1 archivo descargando");
    ok->state = StateComplete;
    list.selected = 2;
    logic->SelectionChanged();
    list.selected = 0;
    logic->SelectionChanged();
    EXPECT_EQ(ui.status, "Listo");
}

TEST_F(Form1LogicTest, CancelDisablesTheFirstThreeButtons) {
    auto d = Start(StateDownloading);
    logic->VerificState(1);
    logic->Toolbar1_ButtonClick(2);
    EXPECT_EQ(d->cancelCalls, 1);
    EXPECT_FALSE(logic->Toolbar().Button(1).enabled);
    EXPECT_FALSE(logic->Toolbar().Button(2).enabled);
    EXPECT_FALSE(logic->Toolbar().Button(3).enabled);
    EXPECT_EQ(logic->Toolbar().Button(1).caption, "Pausar      ");
}

TEST_F(Form1LogicTest, OpenFileAndOpenFolderHandTheirPathsToTheShell) {
    Start(StateConnecting);  // no name yet: the folder itself is opened
    logic->Toolbar1_ButtonClick(3);
    logic->Toolbar1_ButtonClick(4);
    const std::string folder = program.Slash() + "Descargas/";
    ASSERT_EQ(ui.opened.size(), 2u);
    EXPECT_EQ(ui.opened[0], folder);
    EXPECT_EQ(ui.opened[1], folder);
    list.rows[0].text = "f.bin";
    list.AddConnectionRow();
    list.selected = 2;
    logic->Toolbar1_ButtonClick(3);
    EXPECT_EQ(ui.opened.back(), folder + "f.bin");
}

TEST_F(Form1LogicTest, ClearingRemovesFinishedDownloadsWithTheirConnectionRowsAndKeepsTheRestInOrder) {
    auto a = Start(StateComplete, "a");
    list.AddConnectionRow();
    list.AddConnectionRow();
    auto b = Start(StatePaused, "b");
    auto c = Start(StateCancelled, "c");
    auto d = Start(StateDownloading, "d");
    list.AddConnectionRow();
    auto e = Start(StateError, "e");
    auto f = Start(StateConnecting, "f");
    const std::string keyB = list.rows[3].key, keyD = list.rows[5].key, keyF = list.rows[8].key;

    logic->Toolbar1_ButtonClick(5);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.rows[0].key, keyB);
    EXPECT_EQ(list.rows[1].key, keyD);
    EXPECT_EQ(list.rows[2].key, "");  // d's connection row stays with it
    EXPECT_EQ(list.rows[3].key, keyF);
    EXPECT_TRUE(a->released && c->released && e->released);
    EXPECT_EQ(ui.releasing.size(), 3u);  // told before each goes, so a popup can let it go
    EXPECT_FALSE(b->released || d->released || f->released);
    EXPECT_EQ(logic->GetDownloads().Count(), 3u);
    EXPECT_NE(logic->GetDownloads().Find(keyB), nullptr);
    EXPECT_NE(logic->GetDownloads().Find(keyD), nullptr);
    EXPECT_NE(logic->GetDownloads().Find(keyF), nullptr);

    // Nothing more to clear: no row changes.
    logic->Toolbar1_ButtonClick(5);
    EXPECT_EQ(list.Count(), 4);

    b->state = StateComplete;
    d->state = StateCancelled;
    f->state = StateError;
    logic->VerificState(1);
    logic->Toolbar1_ButtonClick(5);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(logic->Toolbar().Button(3).enabled);
    EXPECT_EQ(ui.timerInterval, 0);
    EXPECT_EQ(ui.status, "Listo");
}

TEST_F(Form1LogicTest, ClearingFromInsideACompletionLeavesTheRefreshSafe) {
    // A completion lets pending work run; a click on "Limpiar" handled there
    // removes the very download (and its connection rows) being refreshed.
    auto a = Start(StateComplete, "a");
    a->connections = {{StateComplete, 100, 10, 10}, {StateComplete, 100, 10, 10}};
    list.AddConnectionRow();
    list.AddConnectionRow();
    auto b = Start(StateDownloading, "b");
    list.selected = 1;
    bool cleared = false;
    ui.onDoEvents = [&] {
        if (cleared) return;
        cleared = true;
        logic->Toolbar1_ButtonClick(5);
    };
    logic->Timer1_Timer();
    EXPECT_TRUE(a->released);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.rows[0].sub[ColState], "Descargando");
    EXPECT_EQ(ui.beeps, 1);
}

TEST_F(Form1LogicTest, TheListIsSavedInOrderAndRestoredWithItsStatesAndCounts) {
    auto done = Start(StateComplete, "hecho.bin");
    done->fileSize = "5000";
    done->destination = program.Slash();
    std::ofstream(program.Path() / "hecho.bin") << "x";
    auto gone = Start(StateComplete, "borrado.bin");
    gone->destination = program.Slash();
    auto bad = Start(StateError, "");
    bad->url = "http://127.0.0.1:9/malo";
    bad->errorNumber = 10061;
    bad->errorDescription = "Connection refused.";
    logic->StartDownload("http://ana:clave@127.0.0.1/medio.iso", "7");
    auto half = made.back();
    half->state = StatePaused;
    half->fileName = "medio.iso";
    half->fileSize = "4000";
    half->url = "http://ana:clave@127.0.0.1/redirigido.iso";  // where it went: the asked URL is kept
    auto waiting = Start(StateConnecting, "");
    waiting->destination = "";  // not begun: the engine knows no folder yet
    auto cancelled = Start(StateCancelled, "c.bin");

    const std::vector<SavedDownload> saved = logic->SavedDownloads();
    ASSERT_EQ(saved.size(), 5u);  // the cancelled one is gone
    EXPECT_EQ(saved[0].state, SavedState::Complete);
    EXPECT_EQ(saved[0].size, 5000);
    EXPECT_EQ(saved[2].state, SavedState::Failed);
    EXPECT_EQ(saved[2].reason, "Conexión rechazada (127.0.0.1:9)");
    EXPECT_EQ(saved[3].state, SavedState::Unfinished);
    EXPECT_EQ(saved[3].url, "http://ana:***@127.0.0.1/medio.iso");  // never a password on disk
    EXPECT_EQ(saved[3].connections, 7);
    EXPECT_EQ(saved[3].name, "medio.iso");
    EXPECT_EQ(saved[4].state, SavedState::Unfinished);
    EXPECT_EQ(saved[4].name, "");
    EXPECT_EQ(saved[4].folder, program.Slash() + "Descargas/");

    // The next run.
    list.rows.clear();
    list.selected = 0;
    made.clear();
    ui = FakeServices();
    Make(program.Slash(), home.Slash());
    logic->RestoreDownloads(saved);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(list.Sub(1, ColState), "Completo");
    EXPECT_EQ(list.Sub(1, ColProgress), "100");
    EXPECT_EQ(list.Text(1), "hecho.bin");
    EXPECT_EQ(list.rows[0].stateImage, CompleteMark);
    EXPECT_EQ(list.Sub(2, ColState), "Error");  // its file was removed meanwhile
    EXPECT_NE(logic->FailureOfRow(2).find("borrado.bin"), std::string::npos) << logic->FailureOfRow(2);
    EXPECT_EQ(logic->FailureOfRow(3), "Error: Conexión rechazada (127.0.0.1:9)");
    EXPECT_FALSE(list.Text(3).empty());  // it never got a file: the URL's name and the failure's picture
    EXPECT_EQ(ui.replaced[list.rows[2].key], "state 7");
    EXPECT_EQ(list.Sub(4, ColState), "Pausado");
    EXPECT_EQ(list.Sub(4, ColURL), "http://ana:***@127.0.0.1/medio.iso");
    ASSERT_EQ(made.size(), 2u);  // engine downloads only for the unfinished ones
    EXPECT_TRUE(made[0]->opened);
    EXPECT_EQ(made[0]->numOfConnections, 7);
    EXPECT_EQ(made[0]->fileName, "medio.iso");
    EXPECT_EQ(made[0]->startedUrl, "http://127.0.0.1/medio.iso");
    EXPECT_EQ(made[1]->fileName, "");

    // "Reanudar" continues the restored download.
    list.selected = 4;
    logic->SelectionChanged();
    EXPECT_EQ(logic->Toolbar().Button(1).caption, ResumeCaption);
    logic->Toolbar1_ButtonClick(CmdPauseResume);
    EXPECT_EQ(made[0]->resumeCalls, 1);
    // Saved again, the list is the same.
    EXPECT_EQ(logic->SavedDownloads().size(), 5u);
    (void)gone;
    (void)cancelled;
}

TEST_F(Form1LogicTest, AnUnfinishedDownloadWhoseControlFileCannotBeTrustedComesBackAsAnError) {
    auto script = std::make_shared<FakeDownloadScript>();
    script->openSucceeds = false;
    script->state = StateError;
    script->errorNumber = 30019;
    script->errorDescription = "The control file \"/tmp/x.parvelio\" cannot be trusted: it cannot be read";
    logic = std::make_unique<Form1Logic>(list, ui, DownloadsFolder(program.Slash(), home.Slash()),
                                         [script] { return std::make_unique<FakeDownload>(script); });
    logic->RestoreDownloads({{SavedState::Unfinished, "http://127.0.0.1/x", "/tmp/", "x", 3, 0, ""}});
    EXPECT_EQ(list.Sub(1, ColState), "Error");
    EXPECT_EQ(logic->FailureOfRow(1), "Error: El archivo de control no se puede escribir o no es de fiar: /tmp/x.parvelio (it cannot be read)");
}

TEST_F(Form1LogicTest, ClosingPausesWhatRunsAndClosesEveryFile) {
    auto running = Start(StateDownloading, "r");
    auto paused = Start(StatePaused, "p");
    auto done = Start(StateComplete, "d");
    logic->PauseAllForClosing();
    EXPECT_EQ(running->pauseCalls, 1);
    EXPECT_EQ(paused->pauseCalls, 0);
    EXPECT_EQ(done->pauseCalls, 0);
    for (auto* d : {running.get(), paused.get(), done.get()}) EXPECT_EQ(d->closeFileCalls, 1);
    EXPECT_EQ(logic->SavedDownloads()[0].state, SavedState::Unfinished);
}

TEST_F(Form1LogicTest, TheContextMenuAndTheKeysActAsTheirButtonsWould) {
    auto a = Start(StateDownloading, "a.bin");
    a->split = true;
    logic->StartDownload("http://ana:clave@127.0.0.1/b.bin", "5");
    auto b = made.back();
    b->state = StateComplete;
    b->fileName = "b.bin";

    list.selected = 1;  // no notice from the list yet: the menu asks for itself
    std::vector<MenuItem> menu = logic->ContextMenu();
    ASSERT_EQ(menu.size(), 9u);
    const std::vector<std::string> captions = {"Pausar",        "Cancelar", "Abrir", "", "Copiar URL", "Abrir carpeta",
                                               "Quitar de la lista", "", "Limpiar erróneos y completos"};
    for (std::size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(menu[i].caption, captions[i]) << i;
    EXPECT_TRUE(menu[0].enabled && menu[1].enabled);
    EXPECT_FALSE(menu[2].enabled);  // not complete: nothing to open

    EXPECT_TRUE(logic->KeyOnList(ListKey::Enter));
    EXPECT_TRUE(ui.opened.empty());
    EXPECT_TRUE(logic->KeyOnList(ListKey::Space));
    EXPECT_EQ(a->pauseCalls, 1);
    EXPECT_EQ(logic->ContextMenu()[0].caption, "Reanudar");
    EXPECT_TRUE(logic->KeyOnList(ListKey::Space));
    EXPECT_EQ(a->resumeCalls, 1);
    logic->RunListCommand(ListCommand::Cancel);
    EXPECT_EQ(a->cancelCalls, 1);
    EXPECT_FALSE(logic->KeyOnList(ListKey::Other));

    list.selected = 2;
    logic->RunListCommand(ListCommand::CopyUrl);
    EXPECT_EQ(ui.copied, std::vector<std::string>{"http://ana:***@127.0.0.1/b.bin"});
    logic->RunListCommand(ListCommand::OpenFolder);
    EXPECT_EQ(ui.opened.back(), "/tmp/Descargas/");
    EXPECT_TRUE(logic->KeyOnList(ListKey::Enter));  // complete: Enter opens it
    EXPECT_EQ(ui.opened.back(), program.Slash() + "Descargas/b.bin");
    EXPECT_EQ(b->cancelCalls, 0);
    logic->RunListCommand(ListCommand::Cancel);  // a complete download cannot be cancelled
    EXPECT_EQ(b->cancelCalls, 0);

    list.selected = 0;
    menu = logic->ContextMenu();
    for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_FALSE(menu[static_cast<std::size_t>(i)].enabled) << i;
    EXPECT_TRUE(menu[8].enabled);
}

TEST_F(Form1LogicTest, ACompletionAndAFailureAreAnnouncedOnce) {
    auto a = Start(StateDownloading, "a.bin");
    auto b = Start(StateDownloading, "b.bin");
    logic->Timer1_Timer();
    a->state = StateComplete;
    b->state = StateError;
    b->errorNumber = 404;
    b->errorDescription = "HTTP 404 Not Found";
    logic->Timer1_Timer();
    logic->Timer1_Timer();
    EXPECT_EQ(ui.ended, (std::vector<std::string>{"a.bin|", "b.bin|Error: El servidor respondió HTTP 404 Not Found"}));
    EXPECT_EQ(ui.beeps, 1);  // without a desktop to tell, the completion beeps
}
