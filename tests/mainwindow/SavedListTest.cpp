// The saved list of downloads: written and read back whole; damage costs the
// damaged block only.
#include <gtest/gtest.h>

#include "mainwindow/SavedList.h"

using namespace mainwindow;

namespace {

std::vector<SavedDownload> Sample() {
    return {
        {SavedState::Complete, "http://127.0.0.1/a.iso", "/home/ana/Descargas/", "a.iso", 5, 5LL << 32, ""},
        {SavedState::Failed, "http://127.0.0.1:9/b", "/home/ana/Descargas/", "", 1, 0,
         "Error: Connection refused (127.0.0.1:9)"},
        {SavedState::Unfinished, "http://ana:clave@127.0.0.1/c d\\e", "/tmp/x y/", "línea\nnueva\r\\.bin", 10, 3, ""},
    };
}

}  // namespace

TEST(SavedList, ARoundTripGivesBackEveryDownloadInOrder) {
    const std::string text = FormatSavedList(Sample());
    std::string why;
    const auto read = ParseSavedList(text, &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->downloads, Sample());
    EXPECT_EQ(read->skipped, 0);
    EXPECT_EQ(text.rfind("parvelio-list 1\n", 0), 0u);

    const auto empty = ParseSavedList(FormatSavedList({}), &why);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->downloads.empty());
}

TEST(SavedList, ADamagedBlockIsSkippedAndTheRestKept) {
    const std::string whole = FormatSavedList(Sample());
    struct Case {
        const char* what;
        std::string text;
        std::size_t kept;
        int skipped;
    };
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = whole;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const Case cases[] = {
        {"cut in the middle of the last block", whole.substr(0, whole.size() - 12), 2, 1},
        {"cut without the last newline", whole.substr(0, whole.size() - 1), 2, 1},
        {"a bad number", replace("connections 5", "connections cinco"), 2, 1},
        {"too many connections", replace("connections 10", "connections 99"), 2, 1},
        {"an unknown state", replace("state failed", "state raro"), 2, 1},
        {"a bad escape", replace("Error: Connection", "Error:\\q Connection"), 2, 1},
        {"a name that leads elsewhere", replace("name a.iso", "name ../../etc/passwd"), 2, 1},
        {"a block without its end", replace("reason Error: Connection refused (127.0.0.1:9)\nend\n", ""), 2, 1},
        {"a block without its URL", replace("url http://127.0.0.1/a.iso\n", ""), 2, 1},
        {"a key of a later version", replace("size 0\n", "size 0\nchecksum abc\n"), 3, 0},
        {"garbage between blocks", replace("end\ndownload\nstate failed", "end\n\x01\x02 basura\ndownload\nstate failed"), 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const auto read = ParseSavedList(c.text, &why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->downloads.size(), c.kept);
        EXPECT_EQ(read->skipped, c.skipped);
    }
}

TEST(SavedList, ATextThatIsNoListIsRefusedWithTheReason) {
    for (const std::string& text : {std::string(), std::string("parvelio-list 2\n"), std::string("\x89PNG\r\n"),
                                   std::string("parvelio-control 1\nurl x\n")}) {
        std::string why;
        EXPECT_FALSE(ParseSavedList(text, &why));
        EXPECT_FALSE(why.empty());
    }
}
