// Whole downloads against the scripted server: the split, its requests and
// the file's bytes; pause, resume, cancel, and failing connections.
#include "engine/ClsMultiConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <unistd.h>

#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::HttpOk;
using test::HttpResponse;
using test::Script;
using test::ScriptedHttpServer;
using test::TestBytes;

namespace {

// Members are destroyed in reverse order, so the download goes first, while the folder it writes
// to and the server it talks to still exist.
class ClsMultiConnectionTest : public ::testing::Test {
protected:
    // The number of connections is set before Download. The call returns while the transfer is
    // still going on, so a test has to run Finish or RunUntil before it looks at results.
    void Start(const std::string& path, int connections) {
        download.SetNumOfConnections(connections);
        download.Download(server.Url(path), folder.path());
    }
    // True means only that the download reached a final state in time, not that it succeeded, so
    // callers check State next. StatePaused is not among the final states: a download left paused
    // runs into the timeout.
    bool Finish(std::chrono::milliseconds timeout = 20s) {
        return RunUntil([&] {
            const auto s = download.State();
            return s == StateComplete || s == StateError || s == StateCancelled;
        }, timeout);
    }
    // Gives one entry per request the server received: the Range header line, or an empty string
    // when there was none. Adding 2 to the match skips the line break in front of the header, and
    // the next line break ends it. The requests of parallel connections can arrive in any order,
    // so the lines are sorted; the comparison is by text, which puts the empty entry first.
    std::vector<std::string> RangeLines() const {
        std::vector<std::string> lines;
        for (const auto& r : server.Requests()) {
            const auto at = r.find("\r\nRange: ");
            lines.push_back(at == std::string::npos ? "" : r.substr(at + 2, r.find("\r\n", at + 2) - at - 2));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    ScriptedHttpServer server;
    test::TempFolder folder;
    ClsMultiConnection download;
};

}  // namespace

// 1000003 bytes over 5 connections give 200000 each, and the remainder of 3 goes to the last one,
// making 200003. The first request has no Range header because the size is not known until its
// answer comes; that same connection then serves the first share.
TEST_F(ClsMultiConnectionTest, WorkedExampleSplitsIntoFiveRanges) {
    const std::string content = TestBytes(1000003, 7);
    server.SetHandler(ScriptedHttpServer::RangeFile(content, 65536));
    // The size is returned as text, and reads "0" before a header has come.
    EXPECT_EQ(download.FileSize(), "0");
    Start("/files/big.bin", 5);
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_TRUE(download.AceptBytesRange());
    EXPECT_EQ(download.RangeSize(), 200000);
    EXPECT_EQ(download.FileSize(), "1000003");
    EXPECT_EQ(download.BitsDownload(), 1000003);
    EXPECT_EQ(download.Percentage(), 100);
    // Reading this value also resets it: the first call returns the bytes that arrived since the
    // last reading, here the whole file, and the next one returns 0.
    EXPECT_EQ(download.GetLastBufferSize(), 1000003);
    EXPECT_EQ(download.GetLastBufferSize(), 0);
    ASSERT_EQ(download.CollDownload().size(), 5u);
    const std::int64_t counts[] = {200000, 200000, 200000, 200000, 200003};
    const std::int64_t starts[] = {0, 200000, 400000, 600000, 800000};
    for (std::size_t i = 0; i < 5; ++i) {
        const CDownload& c = *download.CollDownload()[i];
        EXPECT_EQ(c.FileSize(), counts[i]);
        EXPECT_EQ(c.BitsDownload(), counts[i]);
        EXPECT_EQ(c.BitesRangeStart(), starts[i]);
        EXPECT_EQ(c.State(), StateComplete);
    }
    // The end asked for is the start of the next range, one byte more than the connection's share:
    // 200000-400000 covers 200001 bytes while the connection counts 200000. The surplus byte must
    // not be counted or the total would exceed the file size. The last range ends at 1000002, the
    // last byte that exists.
    EXPECT_EQ(RangeLines(), (std::vector<std::string>{"", "Range: bytes=200000-400000", "Range: bytes=400000-600000",
                                                      "Range: bytes=600000-800000", "Range: bytes=800000-1000002"}));
    EXPECT_EQ(download.FileName(), "big.bin");
    // Completion leaves the file open. The handle becomes 0 only with CloseFile, which is why the
    // content is read back after that call.
    EXPECT_NE(download.FileHandle(), 0);
    download.CloseFile();
    EXPECT_EQ(download.FileHandle(), 0);
    EXPECT_EQ(folder.Read("big.bin"), content);
}

// The limit lies between 10240 and 10241 bytes: the smaller file stays on one connection although
// five are allowed. 10241 over 5 is 2048 with 1 left over, so the last connection takes 2049 bytes
// from 8192 on. 20001 over 2 is 10000, with 10001 for the last one, ending at byte 20000.
TEST_F(ClsMultiConnectionTest, SplitBoundaries) {
    struct Case {
        std::size_t size;
        int connections;
        std::vector<std::string> ranges;
    } cases[] = {
        {10240, 5, {""}},
        {10241, 5, {"", "Range: bytes=2048-4096", "Range: bytes=4096-6144", "Range: bytes=6144-8192", "Range: bytes=8192-10240"}},
        {11, 2, {""}},
        {20001, 2, {"", "Range: bytes=10000-20000"}},
        {50000, 1, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A server for each case keeps its request list free of the requests of earlier cases.
        ScriptedHttpServer s;
        test::TempFolder f;
        const std::string content = TestBytes(c.size, static_cast<unsigned>(c.size));
        s.SetHandler(ScriptedHttpServer::RangeFile(content, 4096));
        ClsMultiConnection d;
        d.SetNumOfConnections(c.connections);
        d.Download(s.Url("/f.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return d.State() == StateComplete || d.State() == StateError; }));
        ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
        EXPECT_EQ(d.CollDownload().size(), c.ranges.size());
        // The flag follows the size and the server's announcement, not the number of connections:
        // it is true for 50000 bytes on a single connection, where nothing is split.
        EXPECT_EQ(d.AceptBytesRange(), c.size > 10240);
        std::vector<std::string> lines;
        for (const auto& r : s.Requests()) {
            const auto at = r.find("\r\nRange: ");
            lines.push_back(at == std::string::npos ? "" : r.substr(at + 2, r.find("\r\n", at + 2) - at - 2));
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.ranges);
        if (c.size == 10241) {
            EXPECT_EQ(d.CollDownload().back()->BitsDownload(), 2049);
        }
        d.CloseFile();
        EXPECT_EQ(f.Read("f.bin"), content);
    }
}

TEST_F(ClsMultiConnectionTest, NotSplitWithoutBytesAnnounced) {
    // The match is case-sensitive: "Bytes" with a capital counts as no announcement, just like
    // "none" or a missing header. 50000 bytes would be large enough to split, so only the header
    // keeps these downloads on one connection.
    for (const char* accept : {"Accept-Ranges: Bytes\r\n", "Accept-Ranges: none\r\n", ""}) {
        SCOPED_TRACE(accept);
        ScriptedHttpServer s;
        test::TempFolder f;
        const std::string content = TestBytes(50000);
        s.Enqueue(Script().Send(HttpOk(content, accept)));
        ClsMultiConnection d;
        d.SetNumOfConnections(5);
        d.Download(s.Url("/n.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return d.State() == StateComplete || d.State() == StateError; }));
        EXPECT_EQ(d.State(), StateComplete);
        EXPECT_FALSE(d.AceptBytesRange());
        EXPECT_EQ(d.CollDownload().size(), 1u);
        EXPECT_EQ(d.CollDownload()[0]->FileSize(), 50000);
        d.CloseFile();
        EXPECT_EQ(f.Read("n.bin"), content);
    }
}

// 400000 bytes over 2 connections make shares of 200000. The server spaces its 8192-byte pieces 10
// ms apart, so that the pause falls in the middle of both transfers.
TEST_F(ClsMultiConnectionTest, PauseAndResumeSendTheRangesFromWhereEachStood) {
    const std::string content = TestBytes(400000, 3);
    server.SetHandler(ScriptedHttpServer::RangeFile(content, 8192, 10ms));
    Start("/slow.bin", 2);
    // Both connections must have received something, otherwise the resumed ranges could not be
    // told from the original ones.
    ASSERT_TRUE(RunUntil([&] {
        return download.CollDownload().size() == 2 && download.CollDownload()[0]->BitsDownload() > 30000 &&
               download.CollDownload()[1]->BitsDownload() > 30000;
    }));
    download.Pause();
    EXPECT_EQ(download.State(), StatePaused);
    // FilePos is an offset in the whole file, not in the connection's share: the second
    // connection, with over 30000 bytes received, stands beyond 230000. It can therefore go
    // straight into the expected Range line.
    const std::int64_t pos0 = download.CollDownload()[0]->FilePos();
    const std::int64_t pos1 = download.CollDownload()[1]->FilePos();
    const std::int64_t bits = download.BitsDownload();
    RunFor(100ms);
    EXPECT_EQ(download.BitsDownload(), bits);  // nothing arrives while paused
    const int percentage = download.Percentage();

    download.ResumeDownLoad();
    EXPECT_GE(download.Percentage(), percentage);
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    const auto requests = server.Requests();
    // Two requests from the start and two from the resume; a further one would mean that something
    // restarted twice or split again.
    ASSERT_EQ(requests.size(), 4u);
    auto sent = [&](const std::string& line) {
        // The line breaks on both sides make this match a complete header line, so a range whose
        // end merely begins with the same digits does not pass.
        return std::any_of(requests.begin(), requests.end(),
                           [&](const std::string& r) { return r.find("\r\n" + line + "\r\n") != std::string::npos; });
    };
    // The first connection sent no Range header originally, but on resuming it needs one, both to
    // skip what it has and to stop at its share.
    EXPECT_TRUE(sent("Range: bytes=" + std::to_string(pos0) + "-200000"));
    EXPECT_TRUE(sent("Range: bytes=" + std::to_string(pos1) + "-399999"));  // never past the last byte
    // The size stays the connection's full share. The answer to a resumed request announces only
    // the remaining bytes, and taking that number over would spoil the percentage.
    EXPECT_EQ(download.CollDownload()[0]->FileSize(), 200000);
    EXPECT_EQ(download.CollDownload()[1]->FileSize(), 200000);
    EXPECT_EQ(download.Percentage(), 100);
    EXPECT_EQ(download.CollDownload().size(), 2u);  // a resumed first connection never splits again
    download.CloseFile();
    EXPECT_EQ(folder.List(), "slow.bin");
    EXPECT_EQ(folder.Read("slow.bin"), content);
}

// The unrelated file in the folder shows that a cancel removes the download's own file and nothing
// else.
TEST_F(ClsMultiConnectionTest, CancelDeletesThePartialFile) {
    folder.Write("keep.txt", "another file");
    const std::string content = TestBytes(300000);
    server.SetHandler(ScriptedHttpServer::RangeFile(content, 4096, 10ms));
    Start("/cancel.bin", 3);
    ASSERT_TRUE(RunUntil([&] { return download.BitsDownload() > 20000; }));
    EXPECT_TRUE(folder.Exists("cancel.bin"));
    download.Cancel();
    EXPECT_EQ(download.State(), StateCancelled);
    for (const auto& c : download.CollDownload()) EXPECT_EQ(c->State(), StateCancelled);
    EXPECT_EQ(folder.List(), "keep.txt");
    // Anything still on its way from the server gets time to arrive; it must neither change the
    // state nor create the file again.
    RunFor(100ms);
    EXPECT_EQ(download.State(), StateCancelled);
    EXPECT_EQ(folder.List(), "keep.txt");
}

// The URL names a file that already exists in the folder. Until a header arrives the download has
// opened nothing, so the cancel has nothing of its own to delete and must leave that file as it
// was.
TEST_F(ClsMultiConnectionTest, CancelBeforeTheHeaderTouchesNoFile) {
    folder.Write("keep.txt", "another file");
    // The answer is held back for 300 ms, and the 400 ms run after the cancel outlasts it, so a
    // late header would have its chance to do damage.
    server.Enqueue(Script().Pause(300ms).Send(HttpOk("late")));
    Start("/keep.txt", 5);
    download.Cancel();
    EXPECT_EQ(download.State(), StateCancelled);
    RunFor(400ms);
    EXPECT_EQ(folder.List(), "keep.txt");
    EXPECT_EQ(folder.Read("keep.txt"), "another file");
    // Resume does not revive a cancelled download.
    download.ResumeDownLoad();
    EXPECT_EQ(download.State(), StateCancelled);
}

// 30000 bytes over 3 connections put the last range at 20000, the one that the handler answers
// with the whole file.
TEST_F(ClsMultiConnectionTest, ARangeAnsweredWith200FallsBackToOneConnectionFromZero) {
    // The server announced ranges, then sends the whole file to one of them:
    // its bytes never land at the range's offset, and the download completes
    // on one connection from byte zero.
    const std::string content = TestBytes(30000, 5);
    auto file = ScriptedHttpServer::RangeFile(content, 4096);
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end) && start == 20000)
            return Script().Send(HttpOk(content, "Accept-Ranges: bytes\r\n"));  // ignores the range
        return file(request);
    });
    Start("/r.bin", 3);
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    ASSERT_EQ(download.CollDownload().size(), 1u);
    // The fallback also withdraws the flag, although the first answer did announce ranges.
    EXPECT_FALSE(download.AceptBytesRange());
    // The first request and the one from byte zero ask for the whole file.
    const auto requests = server.Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.find("\r\nRange:") == std::string::npos; }),
              2);
    download.CloseFile();
    EXPECT_EQ(download.State(), StateComplete);
    EXPECT_EQ(folder.Read("r.bin"), content);
    EXPECT_EQ(folder.List(), "r.bin");  // no control file left
}

// The second range covers 30000 to 59999. Its first answer delivers 10000 bytes and closes, which
// leaves the connection at offset 40000, and the resume fetches the rest from there.
TEST_F(ClsMultiConnectionTest, ResumeContinuesAConnectionThatWasCutOff) {
    const std::string content = TestBytes(60000, 9);
    auto file = ScriptedHttpServer::RangeFile(content, 4096);
    std::atomic<int> cuts{0};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        // The counter comes last in the condition, so only requests for this range advance it: the
        // first is cut off, the resumed one starts at 40000 and is served normally.
        if (test::ParseRangeRequest(request, &start, &end) && start == 30000 && cuts++ == 0) {
            // Half of the range, then the server goes.
            const std::string body = content.substr(30000, 10000);
            // The header promises 30000 bytes but 10000 follow, so the close counts as an early
            // end instead of a completed body.
            return Script().Send(HttpResponse("206 Partial Content",
                                              "Content-Range: bytes 30000-59999/60000\r\nContent-Length: 30000\r\n", body))
                .Close();
        }
        return file(request);
    });
    Start("/cut.bin", 2);
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateError);
    EXPECT_EQ(download.LastErrorNumber(), ErrClosedEarly);
    EXPECT_EQ(download.CollDownload()[1]->FilePos(), 40000);
    download.ResumeDownLoad();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    // Bytes received before the cut are counted once: 30000 from the first connection, 10000
    // before the cut and 20000 after it.
    EXPECT_EQ(download.BitsDownload(), 60000);
    EXPECT_EQ(download.Percentage(), 100);
    download.CloseFile();
    EXPECT_EQ(folder.Read("cut.bin"), content);
}

// The first connection fails after the split but before its first body byte. Its position is 0,
// the same as that of a new download, yet the file already exists and the other range writes into
// it. Opening a file again here would produce a second one or lose that range.
TEST_F(ClsMultiConnectionTest, ResumedFirstConnectionWithNothingWrittenUsesTheOpenFile) {
    const std::string content = TestBytes(40000, 11);
    auto file = ScriptedHttpServer::RangeFile(content, 4096);
    std::atomic<int> firsts{0};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        // Only the very first request without a range gets the header alone; later ones are served
        // from the file.
        if (!test::ParseRangeRequest(request, &start, &end) && firsts++ == 0) {
            // The header that splits the download, then nothing.
            return Script().Send(HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: 40000\r\n")).Pause(100ms).Close();
        }
        return file(request);
    });
    Start("/first.bin", 2);
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateError);
    EXPECT_EQ(download.CollDownload()[0]->FilePos(), 0);
    download.ResumeDownLoad();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    download.CloseFile();
    EXPECT_EQ(folder.List(), "first.bin");  // never a second file
    EXPECT_EQ(folder.Read("first.bin"), content);
}

// The answer does not announce ranges, so there is no way to continue after the 3 of 100 bytes
// received. Resuming leaves the error in place and opens no second connection.
TEST_F(ClsMultiConnectionTest, UnsplitFailureCannotBeResumed) {
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 100\r\n", "abc")).Close());
    Start("/u.bin", 5);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(download.State(), StateError);
    download.ResumeDownLoad();
    EXPECT_EQ(download.State(), StateError);
    EXPECT_EQ(server.Connections(), 1);
}

// An HTTP failure uses the status code itself as the error number. No file may be created for it,
// so the folder stays empty.
TEST_F(ClsMultiConnectionTest, HttpErrorIsReportedAsTheDownloadsError) {
    server.Enqueue(Script().Send(HttpResponse("404 Not Found", "Content-Length: 0\r\n")));
    Start("/missing", 5);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(download.State(), StateError);
    EXPECT_EQ(download.LastErrorNumber(), 404);
    EXPECT_EQ(download.LastErrorDescription(), "HTTP 404 Not Found");
    EXPECT_EQ(folder.List(), "");
}

// The download is destroyed with all its connections active. Running on for 100 ms afterwards
// would expose an event that still refers to the destroyed object. Unlike Cancel, destruction
// keeps the partial file.
TEST_F(ClsMultiConnectionTest, ReleasedWhileRunning) {
    const std::string content = TestBytes(200000);
    server.SetHandler(ScriptedHttpServer::RangeFile(content, 4096, 5ms));
    auto d = std::make_unique<ClsMultiConnection>();
    d->SetNumOfConnections(4);
    d->Download(server.Url("/gone.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return d->BitsDownload() > 20000; }));
    d.reset();
    RunFor(100ms);
    EXPECT_EQ(folder.Read("gone.bin").size() > 0, true);
}

// Both range requests stop in the middle of their header, so their connections are paused without
// having learned anything from an answer. They must ask again for their original ranges,
// 10000-20000 and 20000-29999.
TEST_F(ClsMultiConnectionTest, PausedBeforeTheirHeaderRangesResumeFromTheirStart) {
    const std::string content = TestBytes(30000, 13);
    auto file = ScriptedHttpServer::RangeFile(content, 4096);
    std::atomic<bool> stall{true};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end) && stall)
            return Script().Send("HTTP/1.1 206 Partial").WaitForClient();  // half a header, then nothing
        if (!test::ParseRangeRequest(request, &start, &end))
            return Script().Send(HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: 30000\r\n")).WaitForClient();
        return file(request);
    });
    Start("/stall.bin", 3);
    // A connection already counts as downloading while its header is incomplete, so this waits for
    // the stalled state without needing any range data.
    ASSERT_TRUE(RunUntil([&] {
        return download.CollDownload().size() == 3 && download.CollDownload()[1]->State() == StateDownloading &&
               download.CollDownload()[2]->State() == StateDownloading;
    }));
    download.Pause();
    EXPECT_EQ(download.State(), StatePaused);
    // Clearing the flag alone is not enough: the old handler would still answer a request without
    // a range with a header and no body. Both changes come before the resume, so that its requests
    // meet the working server.
    stall = false;
    server.SetHandler(file);
    download.ResumeDownLoad();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    const auto requests = server.Requests();
    // Each of the two range lines must appear twice, which gives 4.
    int fromStart = 0;
    for (const auto& r : requests) {
        if (r.find("\r\nRange: bytes=10000-20000\r\n") != std::string::npos) ++fromStart;
        if (r.find("\r\nRange: bytes=20000-29999\r\n") != std::string::npos) ++fromStart;
    }
    EXPECT_EQ(fromStart, 4);  // the first requests and the resumed ones
    for (const auto& c : download.CollDownload()) EXPECT_EQ(c->FileSize(), 10000);
    download.CloseFile();
    EXPECT_EQ(folder.Read("stall.bin"), content);
}

// Resume applies to connections that have stopped. Had it restarted running ones, the server would
// have seen more than the original two requests.
TEST_F(ClsMultiConnectionTest, ResumeLeavesRunningConnectionsAlone) {
    const std::string content = TestBytes(60000, 17);
    server.SetHandler(ScriptedHttpServer::RangeFile(content, 2048, 10ms));
    Start("/run.bin", 2);
    // The split has to have happened and data has to be flowing, or the resume would not meet
    // running connections.
    ASSERT_TRUE(RunUntil([&] { return download.CollDownload().size() == 2 && download.BitsDownload() > 8000; }));
    download.ResumeDownLoad();  // nothing is paused: nothing restarts
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_EQ(server.Requests().size(), 2u);
    download.CloseFile();
    EXPECT_EQ(folder.Read("run.bin"), content);
}

TEST_F(ClsMultiConnectionTest, RangesOfAnotherVersionOfTheFileAreNotWritten) {
    // The file changed on the server after the first header: its ranges
    // belong to another file and must not be spliced into this one.
    const std::string before = TestBytes(30000, 21);
    const std::string after = TestBytes(40000, 22);
    auto changed = ScriptedHttpServer::RangeFile(after, 4096);
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    // The first answer describes 30000 bytes, whereas the ranges are cut from a file of 40000.
    // That answer carries no other mark of its version, so the size is what gives the change away.
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end)) return changed(request);
        return Script()
            .Send(HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: 30000\r\n"))
            .SendInPieces(before, 4096, 0ms);
    });
    Start("/changed.bin", 3);
    ASSERT_TRUE(Finish());
    // Each time the download starts over from byte zero; a file that keeps
    // changing is given up.
    EXPECT_EQ(download.State(), StateError);
    EXPECT_NE(download.LastErrorDescription().find("keeps changing"), std::string::npos)
        << download.LastErrorDescription();
    // The count starts at 1 because the first connection receives genuine bytes of the old file;
    // the others must not have accepted one.
    for (std::size_t i = 1; i < download.CollDownload().size(); ++i) {
        EXPECT_EQ(download.CollDownload()[i]->BitsDownload(), 0);
    }
    download.CloseFile();
    const std::string saved = folder.Read("changed.bin");
    // Whatever remains comes from the first connection, whose share is 30000 / 3 = 10000 bytes,
    // and has to be an unbroken beginning of the old content.
    EXPECT_LE(saved.size(), 10000u);
    EXPECT_EQ(saved, before.substr(0, saved.size()));
}

TEST_F(ClsMultiConnectionTest, PausedBeforeTheFirstHeaderResumesAFreshRequest) {
    // Nothing was named, opened or split yet: a resume that restarted
    // nothing would leave the download paused for good.
    const std::string content = TestBytes(30000, 23);
    // The queued script answers the first request and breaks off inside a header line; the handler
    // serves the requests after it.
    server.Enqueue(Script().Send("HTTP/1.1 200 OK\r\nAccept-Ra").WaitForClient());
    server.SetHandler(ScriptedHttpServer::RangeFile(content, 4096));
    Start("/early.bin", 3);
    ASSERT_TRUE(RunUntil([&] { return download.State() == StateDownloading; }));
    download.Pause();
    EXPECT_EQ(download.State(), StatePaused);
    download.ResumeDownLoad();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_EQ(download.CollDownload().size(), 3u);  // split at the header that came
    download.CloseFile();
    EXPECT_EQ(folder.List(), "early.bin");
    EXPECT_EQ(folder.Read("early.bin"), content);
}

TEST_F(ClsMultiConnectionTest, CancelDeletesOnlyTheFileItStillHolds) {
    // The name is the download's only while it holds the file: once it has
    // cancelled, or once someone else's file took that name, a cancel
    // deletes nothing.
    for (bool replacedWhileRunning : {false, true}) {
        SCOPED_TRACE(replacedWhileRunning);
        test::TempFolder f;
        ClsMultiConnection d;
        // 5000 of 100000 bytes are sent and the connection is then kept open, so the download is
        // still running and holding its file when the test steps in.
        server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 100000\r\n", TestBytes(5000))).WaitForClient());
        d.SetNumOfConnections(1);
        d.Download(server.Url("/taken.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return d.BitsDownload() == 5000; }));
        if (replacedWhileRunning) {
            // Unlinking removes only the name; the download can go on writing through its open
            // file. The name then belongs to the new file, so the cancel must check what the name
            // refers to before deleting.
            ASSERT_EQ(::unlink((f.path() + "taken.bin").c_str()), 0);
            f.Write("taken.bin", "someone else's");
        } else {
            d.Cancel();
            EXPECT_EQ(f.List(), "");
            f.Write("taken.bin", "someone else's");  // a later download took the free name
        }
        // This is the first cancel when the file was replaced during the run, and the second one
        // otherwise. In both cases it finds a file under its old name that it does not hold.
        d.Cancel();
        EXPECT_EQ(d.State(), StateCancelled);
        EXPECT_EQ(f.Read("taken.bin"), "someone else's");
    }
}

namespace {

// Counts the download's Ended events and what it said at each.
class EndListener : public ClsMultiConnectionEvents {
public:
    // One entry per event, so the length of the list is also the number of times Ended was raised.
    std::vector<std::int32_t> states;
    std::function<void()> onEnded;
    void Ended(ClsMultiConnection& sender) override {
        states.push_back(sender.State());
        // This comes last because the callback may destroy the sender, which must not be used
        // afterwards.
        if (onEnded) onEnded();
    }
};

}  // namespace

// Covers three ways to end: every connection has its count, the server closes an answer that gave
// no length, and an HTTP error. The second is a success, since without a length the close is the
// only sign of the end.
TEST_F(ClsMultiConnectionTest, EndedIsRaisedOnceWhenTheDownloadBecomesFinal) {
    struct Case {
        const char* name;
        int connections;
        std::function<void(ScriptedHttpServer&)> serve;
        std::int32_t final;
    };
    const std::string content = TestBytes(100000, 21);
    const Case cases[] = {
        {"split, complete by counts", 4, [&](ScriptedHttpServer& s) { s.SetHandler(ScriptedHttpServer::RangeFile(content, 8192)); },
         StateComplete},
        {"unsplit, complete by the server's close", 1,
         [&](ScriptedHttpServer& s) { s.Enqueue(Script().Send(HttpResponse("200 OK", "", "no length")).Close()); },
         StateComplete},
        {"not found", 3,
         [](ScriptedHttpServer& s) { s.Enqueue(Script().Send(HttpResponse("404 Not Found", "Content-Length: 0\r\n"))); },
         StateError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer s;
        test::TempFolder f;
        c.serve(s);
        ClsMultiConnection d;
        EndListener listener;
        d.SetListener(&listener);
        d.SetNumOfConnections(c.connections);
        d.Download(s.Url("/e.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return !listener.states.empty(); }));
        // The wait above stops at the first event; this extra time lets a duplicate show up in the
        // list.
        RunFor(50ms);
        EXPECT_EQ(listener.states, std::vector<std::int32_t>{c.final});
        EXPECT_EQ(d.State(), c.final);
    }
}

// The second range is cut off after 100 of its 30000 bytes, which ends the download with an error.
// The resumed run must then raise Ended once more, with the new state.
TEST_F(ClsMultiConnectionTest, EndedComesAgainAfterAResumeAndMayReleaseTheDownload) {
    const std::string content = TestBytes(60000, 23);
    auto file = ScriptedHttpServer::RangeFile(content, 4096);
    std::atomic<int> cuts{0};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end) && start == 30000 && cuts++ == 0)
            return Script().Send(HttpResponse("206 Partial Content",
                                              "Content-Range: bytes 30000-59999/60000\r\nContent-Length: 30000\r\n",
                                              content.substr(30000, 100)))
                .Close();
        return file(request);
    });
    auto d = std::make_unique<ClsMultiConnection>();
    EndListener listener;
    d->SetListener(&listener);
    d->SetNumOfConnections(2);
    d->Download(server.Url("/again.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return !listener.states.empty(); }));
    EXPECT_EQ(listener.states, std::vector<std::int32_t>{StateError});
    d->ResumeDownLoad();  // raises nothing inside the call
    EXPECT_EQ(listener.states.size(), 1u);
    // Set only now, so that the first Ended leaves the download alive for the resume. From here on
    // the object is destroyed inside its own event, and its code must not touch its members after
    // the listener returns.
    listener.onEnded = [&] { d.reset(); };
    ASSERT_TRUE(RunUntil([&] { return listener.states.size() == 2; }));
    EXPECT_EQ(listener.states[1], StateComplete);
    EXPECT_EQ(d, nullptr);
    // There is no CloseFile in this test: the file has to be whole once the object is gone.
    EXPECT_EQ(folder.Read("again.bin"), content);
}

namespace {

// 100003 bytes over 5 connections make shares of 20000, the last one starting at 80000 and taking
// 20003. Its request must end at 100002; an end of 100003 would be refused here and the download
// would fail.
TEST(RangePastTheEnd, AServerThatRefusesARangePastTheLastByteStillGivesTheWholeFile) {
    for (const char* refusal : {"416 Range Not Satisfiable", "400 Bad Request"}) {
        SCOPED_TRACE(refusal);
        const std::string content = TestBytes(100003, 9);
        ScriptedHttpServer s;
        auto file = ScriptedHttpServer::RangeFile(content, 8192);
        s.SetHandler([&](const std::string& request) {
            std::int64_t start = 0, end = 0;
            // Offsets count from zero, so an end equal to the size already lies one past the last
            // byte.
            if (test::ParseRangeRequest(request, &start, &end) && end >= static_cast<std::int64_t>(content.size()))
                return Script().Send(HttpResponse(refusal, "Content-Length: 0\r\n"));
            return file(request);
        });
        test::TempFolder f;
        ClsMultiConnection d;
        d.SetNumOfConnections(5);
        d.Download(s.Url("/end.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }, 20s));
        ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
        d.CloseFile();
        // Comparing inside the expression makes a mismatch report a plain false instead of
        // printing two strings of 100003 bytes.
        EXPECT_TRUE(f.Read("end.bin") == content);
    }
}

}  // namespace
