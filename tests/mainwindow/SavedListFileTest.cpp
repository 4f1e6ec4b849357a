// The saved list on disk: its folder, an atomic write, a damaged file kept aside.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mainwindow/SavedListFile.h"
#include "support/TempFolder.h"

using namespace mainwindow;

TEST(SavedListFile, TheStateFolderFollowsTheDesktopsRules) {
    EXPECT_EQ(StateFolderFor("/x/state", "/home/ana"), "/x/state/parvelio/");
    EXPECT_EQ(StateFolderFor("/x/state/", "/home/ana"), "/x/state/parvelio/");
    EXPECT_EQ(StateFolderFor("relativo", "/home/ana"), "/home/ana/.local/state/parvelio/");
    EXPECT_EQ(StateFolderFor(nullptr, "/home/ana"), "/home/ana/.local/state/parvelio/");
    EXPECT_EQ(StateFolderFor("", "/home/ana"), "/home/ana/.local/state/parvelio/");
    EXPECT_EQ(StateFolderFor(nullptr, nullptr), "");
}

TEST(SavedListFile, SavesIntoAPrivateFolderAndLoadsBack) {
    test::TempFolder temp;
    SavedListFile file(temp.path() + "a/b/parvelio/");
    EXPECT_TRUE(file.Load().empty());  // no list yet
    const std::vector<SavedDownload> list = {
        {SavedState::Complete, "http://127.0.0.1/a", "/tmp/", "a", 3, 10, ""},
        {SavedState::Unfinished, "http://127.0.0.1/b", "/tmp/", "b", 5, 0, ""},
    };
    std::string problem;
    ASSERT_TRUE(file.Save(list, &problem)) << problem;
    struct stat info {};
    ASSERT_EQ(::stat(file.Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(file.Load(&problem), list);
    ASSERT_TRUE(file.Save({list[1]}));  // replaced whole
    EXPECT_EQ(file.Load(), std::vector<SavedDownload>{list[1]});
    EXPECT_FALSE(temp.Exists("a/b/parvelio/.downloads.tmp"));
}

TEST(SavedListFile, ADamagedListIsKeptAsideAndTheSoundPartRestored) {
    test::TempFolder temp;
    temp.MakeFolder("parvelio");
    SavedListFile file(temp.path() + "parvelio/");

    temp.Write("parvelio/downloads", "\x7f" "ELF basura");
    std::string problem;
    EXPECT_TRUE(file.Load(&problem).empty());
    EXPECT_NE(problem.find("downloads.damaged"), std::string::npos) << problem;
    EXPECT_EQ(temp.Read("parvelio/downloads.damaged"), "\x7f" "ELF basura");
    EXPECT_FALSE(temp.Exists("parvelio/downloads"));

    const std::string sound = FormatSavedList({{SavedState::Failed, "http://127.0.0.1/x", "/tmp/", "", 1, 0, "Error: x"}});
    const std::string cut = sound + "download\nstate complete\nurl http://127.0.0.1/y\n";
    temp.Write("parvelio/downloads", cut);
    problem.clear();
    EXPECT_EQ(file.Load(&problem).size(), 1u);
    EXPECT_NE(problem.find("1 descarga no se pudo recuperar"), std::string::npos) << problem;
    EXPECT_EQ(temp.Read("parvelio/downloads.damaged"), cut);
}

TEST(SavedListFile, OnlyOneHolderOfTheListAtATime) {
    test::TempFolder temp;
    auto first = std::make_unique<SavedListFile>(temp.path() + "parvelio/");
    SavedListFile second(temp.path() + "parvelio/");
    EXPECT_TRUE(first->Lock());
    EXPECT_TRUE(first->Lock());  // again: still its own
    EXPECT_FALSE(second.Lock());
    first.reset();
    EXPECT_TRUE(second.Lock());
}
