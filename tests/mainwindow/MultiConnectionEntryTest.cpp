// The engine's download taken up from an earlier run.
#include <gtest/gtest.h>

#include "mainwindow/MultiConnectionEntry.h"
#include "support/TempFolder.h"

using namespace mainwindow;

// Checks what OpenSaved makes of a saved download when the temporary folder holds no file for it.
// With a file name it fails and keeps the reason, yet still reports the name, folder and address
// it was given; with an empty name it succeeds and waits paused.
TEST(MultiConnectionEntry, ADownloadWhoseFilesWereRemovedIsAFailureWithTheReason) {
    test::TempFolder folder;
    MultiConnectionEntry entry;
    EXPECT_FALSE(entry.OpenSaved("http://127.0.0.1:9/ido.bin", folder.path(), "ido.bin"));
    EXPECT_EQ(entry.State(), StateError);
    EXPECT_NE(entry.LastErrorNumber(), 0);
    EXPECT_NE(entry.LastErrorDescription().find("ido.bin"), std::string::npos) << entry.LastErrorDescription();
    EXPECT_EQ(entry.FileName(), "ido.bin");
    EXPECT_EQ(entry.Destination(), folder.path());
    EXPECT_EQ(entry.URL(), "http://127.0.0.1:9/ido.bin");
}

TEST(MultiConnectionEntry, OneThatHadNotBegunWaitsPausedForItsResume) {
    test::TempFolder folder;
    MultiConnectionEntry entry;
    // The address is no URL, yet opening succeeds and keeps it unchanged; the error appears only
    // after ResumeDownLoad.
    EXPECT_TRUE(entry.OpenSaved("esto no es una url", folder.path(), ""));
    EXPECT_EQ(entry.State(), StatePaused);
    EXPECT_EQ(entry.URL(), "esto no es una url");
    EXPECT_EQ(entry.Destination(), folder.path());
    entry.ResumeDownLoad();  // started as typed; the engine judges it
    EXPECT_EQ(entry.State(), StateError);
    EXPECT_FALSE(entry.LastErrorDescription().empty());
}
