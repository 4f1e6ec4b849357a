// A download interrupted, then continued from its control file: only the
// missing bytes are asked for, a control file that cannot be trusted or a
// file that changed starts over from byte zero into the same name, and a
// data file that leaves its place is never reported whole.
#include "engine/ClsMultiConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/ServedFile.h"
#include "support/TempFolder.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::TestBytes;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDate1 = "Mon, 21 Dec 2026 10:00:00 GMT";
constexpr const char* kDate2 = "Tue, 22 Dec 2026 08:00:00 GMT";

class ContinueTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetHandler(file.Handler(4096));
    }
    void TearDown() override {
        file.Release();
    }

    std::unique_ptr<ClsMultiConnection> Make(int connections = 3) {
        auto d = std::make_unique<ClsMultiConnection>();
        d->SetNumOfConnections(connections);
        d->SetOptions(Options());
        return d;
    }
    // Control files written often, so that an interruption finds them near
    // where the bytes stand.
    RequestOptions Options() {
        RequestOptions options;
        options.savePeriodMilliseconds = 50;
        options.notice = [this](const std::string& text) { notices += text + "\n"; };
        return options;
    }
    static bool Finish(ClsMultiConnection& d) { return RunUntilEnded(d); }
    // Starts d on a file that stops after 20000 bytes of each of its three
    // ranges, and waits until every range stands there.
    bool StartHeld(ClsMultiConnection& d, const std::string& url, const std::string& dir) {
        file.HoldAfter(20000);
        d.Download(url, dir);
        return RunUntil([&] { return d.CollDownload().size() == 3 && d.BitsDownload() == 60000; });
    }
    // A new download of url into dir, the notices of those before forgotten.
    std::unique_ptr<ClsMultiConnection> StartAgain(const std::string& url, const std::string& dir) {
        notices.clear();
        auto d = Make();
        d->Download(url, dir);
        return d;
    }
    // Starts a download that stops after 20000 bytes of each range, and
    // drops it there as a closing window would.
    ControlRecord Interrupted(const std::string& name, std::string url = {}) {
        if (url.empty()) url = server.Url("/" + name);
        auto d = Make();
        EXPECT_TRUE(StartHeld(*d, url, folder.path()));
        d.reset();
        std::string why;
        const auto record = ParseControl(folder.Read(name + kControlSuffix), &why);
        EXPECT_TRUE(record.has_value()) << why;
        file.ClearLog();
        file.Release();
        return record.value_or(ControlRecord{});
    }
    // The range requests a continuation of record must make, sorted.
    static std::vector<std::string> Missing(const ControlRecord& record) {
        std::vector<std::string> out;
        for (const ControlRange& r : record.ranges) {
            // Up to the next range's first byte, never past the file's last.
            if (r.written < r.end - r.start)
                out.push_back(std::to_string(r.start + r.written) + "-" + std::to_string(std::min(r.end, record.size - 1)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> Asked() const {
        auto out = file.Requests();
        std::sort(out.begin(), out.end());
        return out;
    }

    const std::string content = TestBytes(300000, 31);
    test::ServedFile file{{content, "\"v1\"", kDate1}};
    test::ScriptedHttpServer server;
    test::TempFolder folder;
    std::string notices;
};

}  // namespace

TEST_F(ContinueTest, TheSameDownloadAgainAsksOnlyForTheMissingBytes) {
    const ControlRecord record = Interrupted("big.bin");
    EXPECT_EQ(record.url, server.Url("/big.bin"));
    EXPECT_EQ(record.size, 300000);
    EXPECT_EQ(record.etag, "\"v1\"");
    EXPECT_EQ(record.Written(), 60000);
    ASSERT_EQ(record.ranges.size(), 3u);
    EXPECT_EQ(record.ranges[1], (ControlRange{100000, 200000, 20000}));

    auto d = Make();
    d->Download(server.Url("/big.bin"), folder.path());
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_EQ(Asked(), Missing(record));
    EXPECT_EQ(file.BodyBytes(), 240000 + 2);  // each closed range asks for one byte more
    for (const std::string& request : server.Requests()) {
        if (request.find("\r\nRange: ") != std::string::npos) {
            EXPECT_NE(request.find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
        }
    }
    EXPECT_NE(notices.find("continuing " + folder.path() + "big.bin from 60000 of 300000 bytes"), std::string::npos)
        << notices;
    EXPECT_EQ(d->FileName(), "big.bin");
    EXPECT_EQ(d->ControlFilePath(), folder.path() + "big.bin.parvelio");
    d->CloseFile();
    EXPECT_EQ(d->State(), StateComplete);
    EXPECT_EQ(d->ControlFilePath(), "");
    EXPECT_EQ(folder.List(), "big.bin");
    EXPECT_TRUE(folder.Read("big.bin") == content);
}

TEST_F(ContinueTest, TheControlFileFollowsTheBytesWhileTheyFlow) {
    test::ScriptedHttpServer slow;
    slow.SetHandler(file.Handler(4096, 10ms));
    auto d = Make();
    d->Download(slow.Url("/flow.bin"), folder.path());
    // Without any stop, a record with some bytes but not all appears.
    std::int64_t seen = 0;
    ASSERT_TRUE(RunUntil([&] {
        const auto record = ParseControl(folder.Read("flow.bin.parvelio"), nullptr);
        if (record) seen = record->Written();
        return (seen > 0 && seen < 300000) || Ended(d->State());
    }));
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, 300000);
    EXPECT_LE(seen, d->BitsDownload());  // never more than what was written
    ASSERT_TRUE(Finish(*d));
    d->CloseFile();
    EXPECT_EQ(folder.List(), "flow.bin");
}

TEST_F(ContinueTest, APasswordIsNeverStoredAndTheSameUrlContinuesWithIt) {
    const std::string url = "http://user:s3cret@" + server.Url("/big.bin").substr(7);
    const ControlRecord record = Interrupted("big.bin", url);
    EXPECT_EQ(record.url, "http://user:***@" + server.Url("/big.bin").substr(7));
    EXPECT_EQ(folder.Read("big.bin.parvelio").find("s3cret"), std::string::npos);

    auto d = Make();
    d->Download(url, folder.path());
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_EQ(Asked(), Missing(record));
    for (const std::string& request : server.Requests())
        EXPECT_NE(request.find("\r\nAuthorization: Basic dXNlcjpzM2NyZXQ=\r\n"), std::string::npos) << request;
    d->CloseFile();
    EXPECT_TRUE(folder.Read("big.bin") == content);
}

TEST_F(ContinueTest, ANameFromTheServerIsFoundAgainByItsUrl) {
    // With the server's name the control file is not where the URL's name
    // points: it is found by the URL it records.
    file.Replace({content, "\"v1\"", kDate1, "Content-Disposition: attachment; filename=\"real.bin\"\r\n"});
    file.HoldAfter(20000);
    auto make = [&] {
        auto d = Make();
        RequestOptions options = Options();
        options.contentDisposition = true;
        d->SetOptions(std::move(options));
        return d;
    };
    auto first = make();
    first->Download(server.Url("/get?id=7"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return first->CollDownload().size() == 3 && first->BitsDownload() == 60000; }));
    EXPECT_EQ(first->FileName(), "real.bin");
    first.reset();
    file.ClearLog();
    file.Release();
    auto d = make();
    d->Download(server.Url("/get?id=7"), folder.path());
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_NE(notices.find("continuing " + folder.path() + "real.bin from 60000"), std::string::npos) << notices;
    EXPECT_EQ(file.Requests().size(), 3u);
    d->CloseFile();
    EXPECT_EQ(folder.List(), "real.bin");
    EXPECT_TRUE(folder.Read("real.bin") == content);
}

TEST_F(ContinueTest, TheWindowOpensADownloadFromItsControlFileAndResumesIt) {
    const ControlRecord record = Interrupted("win.bin");
    auto d = Make();
    ASSERT_TRUE(d->OpenFromControlFile(folder.path() + "win.bin.parvelio")) << d->LastErrorDescription();
    EXPECT_EQ(d->State(), StatePaused);
    EXPECT_EQ(d->BitsDownload(), 60000);
    EXPECT_EQ(d->TotalSize(), 300000);
    EXPECT_EQ(d->FileName(), "win.bin");
    EXPECT_EQ(d->Destination(), folder.path());
    EXPECT_EQ(d->Percentage(), 20);
    EXPECT_EQ(file.Responses(), 0);
    d->ResumeDownLoad();
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_EQ(Asked(), Missing(record));
    d->CloseFile();
    EXPECT_EQ(folder.List(), "win.bin");
    EXPECT_TRUE(folder.Read("win.bin") == content);

    auto missing = Make();
    EXPECT_FALSE(missing->OpenFromControlFile(folder.path() + "win.bin.parvelio"));
    EXPECT_EQ(missing->LastErrorNumber(), ErrControlFile);
}

// What was already in the folder against what the download leaves there: a
// data file is written again only when a control file of this download says
// it is ours; anything else stays as it is and the download takes a free name.
TEST_F(ContinueTest, WhatWasInTheFolderIsWrittenAgainOnlyWhenItIsOurs) {
    ControlRecord other;
    other.url = server.Url("/t.bin");
    other.finalUrl = other.url;
    other.size = 300000;
    other.acceptRanges = true;
    other.ranges = {{0, 300000, 1000}};
    ControlRecord otherUrl = other;
    otherUrl.url = server.Url("/elsewhere/t.bin");
    ControlRecord noRanges = other;
    noRanges.acceptRanges = false;
    ControlRecord smaller = other;
    smaller.size = 10;
    smaller.ranges = {{0, 10, 10}};
    const std::string control = "t.bin.parvelio";
    const std::string temporary = ".t.bin.parvelio.tmp";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> before;  // name, bytes
        const char* savedAs;
        const char* notice;
    } cases[] = {
        // Ours: started over in place.
        {"a data file larger than the download", {{control, FormatControl(smaller)}, {"t.bin", std::string(20, 'x')}},
         "t.bin", "cannot be trusted (its file is larger"},
        {"our control file alone", {{control, FormatControl(other)}}, "t.bin", "cannot be trusted (its file cannot be opened"},
        {"a data file cut shorter than its ranges", {{control, FormatControl(other)}, {"t.bin", std::string(999, 'x')}},
         "t.bin", "shorter"},
        {"no ranges to continue from", {{control, FormatControl(noRanges)}, {"t.bin", "stale"}}, "t.bin",
         "t.bin cannot be continued (the server gave no"},
        {"a temporary of ours left by a kill", {{temporary, "parvelio-control 1\nurl "}}, "t.bin", ""},
        {"our pair with a temporary left by a kill",
         {{control, FormatControl(other)}, {"t.bin", content.substr(0, 1000)}, {temporary, FormatControl(other)}}, "t.bin",
         "continuing"},
        // A refreshed link: another URL's control file under this name, whose file cannot go on.
        {"a control file of another URL", {{control, FormatControl(otherUrl)}, {"t.bin", "stale"}}, "t.bin",
         "cannot be trusted (its file is shorter"},
        {"an empty temporary of ours", {{temporary, ""}}, "t.bin", ""},
        // Not ours: left alone, the download goes to the next free name.
        {"a user's .parvelio beside a user's file", {{control, "\x01\x02garbage"}, {"t.bin", "mine"}}, "t(1).bin",
         "t.bin.parvelio is not a control file of this download (it is not a control file)"},
        {"a user's .parvelio alone", {{control, "my notes"}}, "t(1).bin", "is not a control file of this download"},
        {"a control file of another version", {{control, "parvelio-control 9\n"}, {"t.bin", "stale"}}, "t(1).bin",
         "(it is of another version)"},
        {"an empty file", {{"t.bin", ""}}, "t(1).bin", ""},
        {"a user's file at our temporary name", {{temporary, "my notes"}}, "t(1).bin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder f;
        for (const auto& [name, bytes] : c.before) f.Write(name, bytes);
        notices.clear();
        file.ClearLog();
        auto d = Make();
        d->Download(server.Url("/t.bin"), f.path());
        ASSERT_TRUE(Finish(*d));
        ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
        if (std::string(c.notice) != "continuing") {
            EXPECT_EQ(file.Requests().front(), "");  // from byte zero
        }
        EXPECT_NE(notices.find(c.notice), std::string::npos) << notices;
        EXPECT_EQ(d->FileName(), c.savedAs);
        d->CloseFile();
        ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
        EXPECT_TRUE(f.Read(c.savedAs) == content);
        // What was not ours is there as it was; nothing of ours is left.
        std::vector<std::string> left = {c.savedAs};
        for (const auto& [name, bytes] : c.before) {
            if (std::string(c.savedAs) == "t.bin") continue;
            left.push_back(name);
            EXPECT_EQ(f.Read(name), bytes) << name;
        }
        std::sort(left.begin(), left.end());
        std::string expected;
        for (const std::string& name : left) expected += (expected.empty() ? "" : ",") + name;
        EXPECT_EQ(f.List(), expected);
    }
}

// A kill at any instant of the first run leaves the folder as it stood after
// one of the file steps: from each such state the same download again ends
// whole under the same name, with nothing else left.
TEST_F(ContinueTest, AKillAtAnyStepOfTheFilesLeavesWhatTheNextRunFinishes) {
    using Snapshot = std::vector<std::pair<std::string, std::string>>;
    std::vector<std::pair<std::string, Snapshot>> states;  // the step, then the folder's files
    test::TempFolder first;
    platform::files::SetChangeHook([&](std::string_view what, const std::string& name) {
        if (states.size() >= 12) return;
        Snapshot snapshot;
        for (const auto& e : fs::directory_iterator(first.path())) {
            const std::string entry = e.path().filename().string();
            snapshot.emplace_back(entry, first.Read(entry));
        }
        states.emplace_back(std::string(what) + " " + name, std::move(snapshot));
    });
    auto d = Make();
    const bool started = StartHeld(*d, server.Url("/k.bin"), first.path());
    platform::files::SetChangeHook({});
    ASSERT_TRUE(started);
    d.reset();
    file.Release();
    ASSERT_GE(states.size(), 4u);
    // Before the data file, its control file is there.
    EXPECT_EQ(states[0].first.substr(0, 8), "written ") << states[0].first;
    for (const auto& [step, snapshot] : states) {
        SCOPED_TRACE("killed after: " + step);
        test::TempFolder f;
        for (const auto& [name, bytes] : snapshot) f.Write(name, bytes);
        auto again = Make();
        again->Download(server.Url("/k.bin"), f.path());
        ASSERT_TRUE(Finish(*again));
        ASSERT_EQ(again->State(), StateComplete) << again->LastErrorDescription();
        again->CloseFile();
        ASSERT_EQ(again->State(), StateComplete) << again->LastErrorDescription();
        EXPECT_EQ(f.List(), "k.bin");
        EXPECT_TRUE(f.Read("k.bin") == content);
    }
}

// A control file may list any number of ranges; continuing it keeps to the
// connections a user may ask for, and still asks for no byte on the disk
// beyond those the joined ranges must fetch again.
TEST_F(ContinueTest, AControlFileOfAThousandRangesStillUsesAtMostTenConnections) {
    ControlRecord record;
    record.url = record.finalUrl = server.Url("/many.bin");
    record.size = 300000;
    record.etag = "\"v1\"";
    record.lastModified = kDate1;
    record.acceptRanges = true;
    record.connections = 64;
    std::string partial(300000, '\0');
    for (std::int64_t start = 0; start < 300000; start += 300) {
        const std::int64_t written = (start / 300) % 3 == 0 ? 300 : 100;  // every third whole
        record.ranges.push_back({start, start + 300, written});
        partial.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(written),
                        content.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(written)));
    }
    folder.Write("many.bin", partial);
    folder.Write("many.bin.parvelio", FormatControl(record));
    auto d = Make();
    d->Download(server.Url("/many.bin"), folder.path());
    EXPECT_LE(d->CollDownload().size(), 10u);
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_LE(server.Connections(), 10 + d->HandOvers());
    d->CloseFile();
    EXPECT_EQ(folder.List(), "many.bin");
    EXPECT_TRUE(folder.Read("many.bin") == content);
}

TEST(ControlRanges, AtMostSoManyUnfinished) {
    const std::vector<ControlRange> tiles = {{0, 10, 10}, {10, 20, 3}, {20, 30, 10}, {30, 40, 0}, {40, 50, 5}, {50, 60, 10}};
    EXPECT_EQ(WithAtMostUnfinished(tiles, 3), tiles);
    EXPECT_EQ(WithAtMostUnfinished(tiles, 2),
              (std::vector<ControlRange>{{0, 10, 10}, {10, 20, 3}, {20, 30, 10}, {30, 50, 0}, {50, 60, 10}}));
    EXPECT_EQ(WithAtMostUnfinished(tiles, 1), (std::vector<ControlRange>{{0, 10, 10}, {10, 50, 3}, {50, 60, 10}}));
    EXPECT_EQ(WithAtMostUnfinished(tiles, 0), WithAtMostUnfinished(tiles, 1));
}

TEST_F(ContinueTest, ACompleteFileWithoutAControlFileIsNeverTouched) {
    folder.Write("done.bin", "a finished download");
    auto d = Make();
    d->Download(server.Url("/done.bin"), folder.path());
    ASSERT_TRUE(Finish(*d));
    d->CloseFile();
    EXPECT_EQ(folder.List(), "done(1).bin,done.bin");
    EXPECT_EQ(folder.Read("done.bin"), "a finished download");
}

TEST_F(ContinueTest, AFileChangedBetweenRunsIsFetchedAgainFromByteZero) {
    struct Case {
        const char* what;
        test::ServedFile::Version before, after;
    } cases[] = {
        {"ETag", {content, "\"v1\"", kDate1}, {TestBytes(300000, 32), "\"v2\"", kDate1}},
        {"Last-Modified", {content, "", kDate1}, {TestBytes(300000, 33), "", kDate2}},
        {"a weak ETag, then Last-Modified", {content, "W/\"w1\"", kDate1}, {TestBytes(300000, 34), "W/\"w1\"", kDate2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder f;
        file.Replace(c.before);
        auto first = Make();
        ASSERT_TRUE(StartHeld(*first, server.Url("/v.bin"), f.path()));
        first.reset();
        file.Replace(c.after);
        file.Release();
        auto d = StartAgain(server.Url("/v.bin"), f.path());
        ASSERT_TRUE(Finish(*d));
        ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
        EXPECT_NE(notices.find("changed on the server"), std::string::npos) << notices;
        EXPECT_NE(notices.find("starting over from byte zero"), std::string::npos) << notices;
        d->CloseFile();
        EXPECT_EQ(f.List(), "v.bin");
        EXPECT_TRUE(f.Read("v.bin") == c.after.content);  // never a mix of both
    }
}

// A server that does not look at If-Range answers with a part of whatever it
// has now: only the validator the download began with, carried by the part
// itself, or a size that still fits, lets the bytes in.
TEST_F(ContinueTest, APartOfAnotherVersionIsNeverWritten) {
    struct Case {
        const char* what;
        test::ServedFile::Version before, after;
    } cases[] = {
        {"the ETag dropped", {content, "\"v1\"", kDate1}, {TestBytes(300000, 40), "", ""}},
        {"the ETag weakened", {content, "\"v1\"", ""}, {TestBytes(300000, 41), "W/\"v1\"", ""}},
        {"Last-Modified dropped", {content, "", kDate1}, {TestBytes(300000, 42), "", ""}},
        {"another version of the same size, without validators", {content, "", ""}, {TestBytes(300000, 46), "", ""}},
        {"shrunk, without validators", {content, "", ""}, {TestBytes(50000, 43), "", ""}},
        {"shrunk below every range asked", {content, "", ""}, {TestBytes(10000, 44), "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder f;
        file.Replace(c.before);
        auto first = Make();
        ASSERT_TRUE(StartHeld(*first, server.Url("/p.bin"), f.path()));
        first.reset();
        file.Replace(c.after);
        file.IgnoreIfRange(true);
        file.Release();
        auto d = StartAgain(server.Url("/p.bin"), f.path());
        ASSERT_TRUE(Finish(*d));
        ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
        EXPECT_NE(notices.find("starting over from byte zero"), std::string::npos) << notices;
        d->CloseFile();
        EXPECT_EQ(f.List(), "p.bin");
        EXPECT_TRUE(f.Read("p.bin") == c.after.content);  // never a mix of both
        file.IgnoreIfRange(false);
    }
}

// Without a version to name, the server sends again the last bytes of each
// range already on the disk (64 KiB at most) before it is trusted further.
TEST_F(ContinueTest, WithoutValidatorsAStretchOnTheDiskIsAskedAgain) {
    file.Replace({content, "", ""});
    const ControlRecord record = Interrupted("plain.bin");
    EXPECT_EQ(record.etag, "");
    auto d = Make();
    d->Download(server.Url("/plain.bin"), folder.path());
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_EQ(notices.find("starting over"), std::string::npos) << notices;
    std::vector<std::string> asked;
    for (const ControlRange& r : record.ranges)
        asked.push_back(std::to_string(r.start + r.written - std::min<std::int64_t>(r.written, 65536)) + "-" +
                        std::to_string(std::min(r.end, record.size - 1)));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(Asked(), asked);
    d->CloseFile();
    EXPECT_EQ(folder.List(), "plain.bin");
    EXPECT_TRUE(folder.Read("plain.bin") == content);
}

// The final URL comes from the control file, which anyone may have edited: a
// start over goes back to the URL the user gave.
TEST_F(ContinueTest, AStartOverGoesBackToTheUrlTheUserGave) {
    const std::string evil = TestBytes(300000, 47);
    test::ServedFile elsewhere{{evil, "\"evil\"", kDate2}};
    const auto ours = file.Handler(4096);
    const auto theirs = elsewhere.Handler(4096);
    server.SetHandler([&](const std::string& request) {
        return request.starts_with("GET /evil.bin ") ? theirs(request) : ours(request);
    });
    ControlRecord record;
    record.url = server.Url("/t.bin");
    record.finalUrl = server.Url("/evil.bin");
    record.size = 300000;
    record.etag = "\"v1\"";
    record.acceptRanges = true;
    record.connections = 2;
    record.ranges = {{0, 150000, 1000}, {150000, 300000, 0}};
    folder.Write("t.bin", content.substr(0, 1000));
    folder.Write("t.bin.parvelio", FormatControl(record));
    auto d = Make(2);
    d->Download(server.Url("/t.bin"), folder.path());
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_NE(notices.find("changed on the server"), std::string::npos) << notices;
    d->CloseFile();
    EXPECT_EQ(folder.List(), "t.bin");
    EXPECT_TRUE(folder.Read("t.bin") == content);
    server.SetHandler(file.Handler(4096));
}

TEST_F(ContinueTest, AFileChangedWithinARunIsFetchedAgainFromByteZero) {
    const std::string after = TestBytes(250000, 35);  // another size too
    auto d = Make();
    ASSERT_TRUE(StartHeld(*d, server.Url("/w.bin"), folder.path()));
    d->Pause();
    file.Replace({after, "\"v2\"", kDate2});
    file.Release();
    d->ResumeDownLoad();
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->State(), StateComplete) << d->LastErrorDescription();
    EXPECT_EQ(d->TotalSize(), 250000);
    d->CloseFile();
    EXPECT_EQ(folder.List(), "w.bin");
    EXPECT_TRUE(folder.Read("w.bin") == after);
}

TEST_F(ContinueTest, AFileOrFolderThatLeavesItsPlaceIsNeverComplete) {
    struct Case {
        const char* what;
        void (*act)(const fs::path& folder);
        const char* left;  // what the folder holds afterwards
    } cases[] = {
        {"file removed", [](const fs::path& f) { fs::remove(f / "g.bin"); }, ""},
        {"file replaced",
         [](const fs::path& f) {
             std::ofstream(f / "other") << "someone else's";
             fs::rename(f / "other", f / "g.bin");
         },
         "g.bin"},
        {"folder removed", [](const fs::path& f) { fs::remove_all(f); }, nullptr},
        {"folder replaced",
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".old");
             fs::create_directory(f);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder root;
        const fs::path dir = fs::path(root.path()) / "dl";
        fs::create_directory(dir);
        auto d = Make();
        ASSERT_TRUE(StartHeld(*d, server.Url("/g.bin"), dir.string()));
        c.act(dir);
        file.Release();
        ASSERT_TRUE(Finish(*d));
        d->CloseFile();
        EXPECT_EQ(d->State(), StateError);
        EXPECT_EQ(d->LastErrorNumber(), ErrFileGone) << d->LastErrorDescription();
        if (c.left) {
            std::string names;
            for (const auto& e : fs::directory_iterator(dir)) names += e.path().filename().string();
            EXPECT_EQ(names, c.left);
        }
        if (std::string(c.what) == "file replaced") {
            std::ifstream in(dir / "g.bin");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "someone else's");
        }
    }
}
