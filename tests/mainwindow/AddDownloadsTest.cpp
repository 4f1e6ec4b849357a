// Downloads asked for from outside the URL box: their order, their headers
// and the name they may be saved under.
#include <gtest/gtest.h>

#include <fstream>

#include "Form1LogicFixture.h"
#include "mainwindow/AddRequest.h"

using namespace mainwindow;
using namespace mainwindow::fakes;

TEST(PlainFileName, KeepsOnlyALastPartWithoutControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"informe.pdf", "informe.pdf"},      {"../../.bashrc", ".bashrc"}, {"/etc/passwd", "passwd"},
        {"a\\b\\c.txt", "c.txt"},            {"..", ""},                   {".", ""},
        {"dir/", ""},                        {"no\nline\r.txt", "noline.txt"}, {"", ""},
        {"vídeo 1.mp4", "vídeo 1.mp4"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(PlainFileName(given), expected) << given;
}

TEST(SoundHeaders, DropsLinesThatCouldSplitARequest) {
    const std::vector<std::string> given = {
        "Cookie: a=1; b=2", "Referer: http://127.0.0.1/p", "X-Injected: a\r\nHost: evil", "NoColon",
        ": empty name",     "Bad Name: x",                "Accept:\tmany",
    };
    EXPECT_EQ(SoundHeaders(given),
              (std::vector<std::string>{"Cookie: a=1; b=2", "Referer: http://127.0.0.1/p", "Accept:\tmany"}));
}

TEST_F(Form1LogicTest, AddedDownloadsJoinInOrderWithTheirHeadersAndName) {
    logic->AddDownloads({{"http://127.0.0.1/uno", {"Cookie: s=1"}, "../otro.bin"},
                         {"", {}, {}},
                         {"http://127.0.0.1/dos", {}, {}}},
                        "4");
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(made[0]->startedUrl, "http://127.0.0.1/uno");
    EXPECT_EQ(made[0]->headers, std::vector<std::string>{"Cookie: s=1"});
    EXPECT_EQ(made[0]->outputName, "otro.bin");
    EXPECT_EQ(made[0]->numOfConnections, 4);
    EXPECT_EQ(made[1]->startedUrl, "http://127.0.0.1/dos");
    EXPECT_TRUE(made[1]->headers.empty());
    EXPECT_EQ(list.rows[1].sub[ColURL], "http://127.0.0.1/dos");
    EXPECT_TRUE(ui.messages.empty());  // an empty request is no typed URL: no box for it
}

TEST_F(Form1LogicTest, AGivenNameTakenByAFileIsNumberedAndEveryStartIsCounted) {
    EXPECT_EQ(logic->AddDownloads({{"http://127.0.0.1/a", {}, "informe.pdf"}, {"", {}, {}}}, "1"), 1);
    std::ofstream(logic->DownloadsFolderPath() + "informe.pdf") << "kept";
    EXPECT_EQ(logic->AddDownloads({{"http://127.0.0.1/a", {}, "informe.pdf"}}, "1"), 1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->outputName, "informe.pdf");
    EXPECT_EQ(made[1]->outputName, "informe(1).pdf");
}
