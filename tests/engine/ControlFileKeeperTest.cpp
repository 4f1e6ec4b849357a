/*
 * Runs the control file keeper on real files in temporary folders. FormatControl turns the record
 * built here into text, the tests write it beside a data file or have the keeper save it, and the
 * keeper must be given its folder with OpenFolder before it is asked to trust, find, save or
 * reclaim. Data file handles that reach a test are open and the test closes them.
 */
#include "engine/ControlFileKeeper.h"

#include <gtest/gtest.h>

#include "engine/EngineErrors.h"
#include "support/TempFolder.h"

using namespace engine;
namespace files = platform::files;

namespace {

// The ranges read as start, end and bytes written, so 30 of the 100 bytes are there and the last
// of them ends at 50 + 10 = 60. That makes 60 the shortest data file this record can go with, and
// 59 one too few.
ControlRecord Record(const std::string& url) {
    ControlRecord r;
    r.url = url;
    r.finalUrl = url;
    r.size = 100;
    r.etag = "\"v\"";
    r.acceptRanges = true;
    r.connections = 2;
    r.ranges = {{0, 50, 20}, {50, 100, 10}};
    return r;
}

}  // namespace

TEST(ControlFileKeeper, TrustsOnlyARecordItsDataFileBearsOut) {
    const std::string url = "http://h/f.bin";
    const std::string sound = FormatControl(Record(url));
    ControlRecord unranged = Record(url);
    unranged.acceptRanges = false;
    struct Case {
        const char* name;
        std::string control;   // empty: no control file
        int dataBytes;         // -1: no data file
        const char* url;
        const char* why;       // empty: trusted; null: refused for any reason
    } cases[] = {
        {"sound", sound, 60, "http://h/f.bin", ""},
        {"opened by its path alone", sound, 60, "", ""},
        {"a password makes it another URL", sound, 60, "http://u:secret@h/f.bin", "another URL"},
        {"missing", "", 60, "http://h/f.bin", "it cannot be read"},
        {"not a control file", "hello\n", 60, "http://h/f.bin", nullptr},
        {"of another URL", sound, 60, "http://h/other.bin", "it is of another URL (http://h/f.bin)"},
        {"nothing to go on from", FormatControl(unranged), 60, "http://h/f.bin", kNotContinuable},
        {"no data file", sound, -1, "http://h/f.bin", "its file cannot be opened"},
        {"data larger than the download", sound, 101, "http://h/f.bin", "its file is larger than the download"},
        {"data shorter than its ranges", sound, 59, "http://h/f.bin", "its file is shorter than its ranges say"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        if (!c.control.empty()) folder.Write("f.bin.parvelio", c.control);
        // The check for -1 has to come before the cast, which would turn it into a huge length.
        if (c.dataBytes >= 0) folder.Write("f.bin", std::string(static_cast<std::size_t>(c.dataBytes), 'x'));
        ControlFileKeeper keeper;
        ASSERT_TRUE(keeper.OpenFolder(folder.path()));
        std::string why;
        const auto trusted = keeper.Trust("f.bin.parvelio", c.url, &why);
        // A std::string cannot be built from null, so null becomes empty here and is told apart by
        // testing c.why first. Past that branch an empty text can only mean a trusted record.
        const std::string expected = c.why ? c.why : "";
        if (!c.why) {
            EXPECT_FALSE(trusted.has_value());
            EXPECT_FALSE(why.empty());
        } else if (expected.empty()) {
            ASSERT_TRUE(trusted.has_value()) << why;
            EXPECT_EQ(trusted->dataName, "f.bin");
            EXPECT_EQ(trusted->record, Record(url));
            // Trust leaves the length of the data file as it was: 60 bytes stay 60, although the
            // record plans for 100.
            EXPECT_EQ(files::SizeOf(trusted->data), c.dataBytes);
            files::Close(trusted->data);
        } else {
            EXPECT_FALSE(trusted.has_value());
            EXPECT_NE(why.find(expected), std::string::npos) << why;
        }
    }
}

TEST(ControlFileKeeper, FindsByTheUrlsNameThenByTheRecordedUrl) {
    test::TempFolder folder;
    folder.Write("f.bin.parvelio", FormatControl(Record("http://h/f.bin")));
    folder.Write("renamed.iso.parvelio", FormatControl(Record("http://h/get?id=7")));
    // It has the suffix but does not parse, so it must neither be found nor end the search.
    folder.Write("junk.parvelio", "not one");
    ControlFileKeeper keeper;
    ASSERT_TRUE(keeper.OpenFolder(folder.path()));
    RequestOptions options;
    EXPECT_EQ(keeper.FindFor("http://h/f.bin", options), "f.bin.parvelio");
    // No control file is named after this URL, so the match comes from the URL recorded inside
    // renamed.iso.parvelio.
    EXPECT_EQ(keeper.FindFor("http://h/get?id=7", options), "renamed.iso.parvelio");
    EXPECT_EQ(keeper.FindFor("http://u:pw@h/get?id=7", options), "");
    EXPECT_EQ(keeper.FindFor("http://h/none", options), "");
    // A name the user gave is the only one looked at.
    options.outputName = "mine.iso";
    EXPECT_EQ(keeper.FindFor("http://h/get?id=7", options), "");
}

TEST(ControlFileKeeper, SavesWhatIsDurableAndRemovesOnlyItsOwn) {
    test::TempFolder folder;
    folder.Write("f.bin", std::string(60, 'x'));
    ControlFileKeeper keeper;
    ASSERT_TRUE(keeper.OpenFolder(folder.path()));
    const files::FileHandle data = files::OpenExisting(folder.path() + "f.bin");
    ASSERT_NE(data, 0);
    // Starts at a value Save must overwrite: false with number 0 means nothing was to be done, so
    // a caller has to read the number too.
    std::int32_t number = -1;
    std::string text;
    // Without a name nothing is written, and that is no failure.
    EXPECT_FALSE(keeper.Save(data, Record("http://h/f.bin"), &number, &text));
    EXPECT_EQ(number, 0);
    keeper.SetName("f.bin.parvelio");
    ASSERT_TRUE(keeper.Save(data, Record("http://h/f.bin"), &number, &text)) << text;
    // Sum of the bytes written in both ranges, 20 + 10.
    EXPECT_EQ(keeper.SavedWritten(), 30);
    EXPECT_EQ(folder.Read("f.bin.parvelio"), FormatControl(Record("http://h/f.bin")));
    keeper.Remove();
    EXPECT_FALSE(keeper.Active());
    // The data file stays, though its handle is still open, and no other file is left behind.
    EXPECT_EQ(folder.List(), "f.bin");
    files::Close(data);
}

TEST(ControlFileKeeper, AStartOverEmptiesOrCreatesTheDataFile) {
    test::TempFolder folder;
    folder.Write("old.bin", "old bytes");
    ControlFileKeeper keeper;
    ASSERT_TRUE(keeper.OpenFolder(folder.path()));
    for (const char* name : {"old.bin", "new.bin"}) {
        SCOPED_TRACE(name);
        // Either way the result is an open, empty file: the nine old bytes are dropped, and the
        // missing file is created.
        const files::FileHandle data = keeper.ReclaimDataFile(name);
        ASSERT_NE(data, 0);
        EXPECT_EQ(files::SizeOf(data), 0);
        files::Close(data);
    }
    folder.MakeFolder("dir.bin");
    // A folder cannot serve as a data file, and 0 is the handle that says so.
    EXPECT_EQ(keeper.ReclaimDataFile("dir.bin"), 0);
    EXPECT_EQ(DataNameOf("a.iso.parvelio"), "a.iso");
    EXPECT_EQ(DataNameOf("a.iso"), "a.iso");
}
