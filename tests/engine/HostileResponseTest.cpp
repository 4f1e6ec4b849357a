// Responses whose parts disagree with each other or with the request: a
// connection must never end complete with bytes that may not be the file's.
#include "engine/CDownload.h"

#include <gtest/gtest.h>

#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::HttpResponse;
using test::Script;
using test::TestBytes;

namespace {

struct Outcome {
    std::int32_t state = 0;
    std::int32_t error = 0;
    std::string file;
    bool exists = false;
};

// Fetches path as a first connection would (no range) and sends it response.
Outcome FetchWhole(test::ScriptedHttpServer& server, const std::string& response) {
    test::TempFolder folder;
    Recorder rec;
    CDownload d;
    d.SetListener(&rec);
    server.Enqueue(Script().Send(response).WaitForClient());
    d.Download(server.Url("/f.bin"), folder.path());
    Outcome out;
    if (!RunUntil([&] { return Ended(d.State()); })) return out;
    d.CloseFile();
    out.state = d.State();
    out.error = rec.errorNumber;
    out.file = folder.Read("f.bin", &out.exists);
    return out;
}

}  // namespace

TEST(HostileResponse, AmbiguousOrPartialWholeFileResponsesFail) {
    test::ScriptedHttpServer server;
    const std::string body = TestBytes(200);
    struct Case {
        const char* what;
        std::string response;
        std::int32_t error;
    } cases[] = {
        // No range was asked for: a 206 that does not cover the whole file
        // is a piece of it, not the file.
        {"206 for a part, unasked", HttpResponse("206 Partial Content",
                                                 "Content-Range: bytes 0-99/200\r\nContent-Length: 100\r\n",
                                                 body.substr(0, 100)),
         ErrRangeRefused},
        {"206 of unknown total, unasked", HttpResponse("206 Partial Content",
                                                       "Content-Range: bytes 0-99/*\r\nContent-Length: 100\r\n",
                                                       body.substr(0, 100)),
         ErrRangeRefused},
        // Two lengths that disagree: which part of the body is the file
        // cannot be told.
        {"two lengths", HttpResponse("200 OK", "Content-Length: 100\r\nContent-Length: 200\r\n", body),
         ErrBadContentLength},
        {"a list of lengths that disagree", HttpResponse("200 OK", "Content-Length: 100, 200\r\n", body),
         ErrBadContentLength},
        // Sizes no file has: their sums with offsets would overflow.
        {"a length no file has",
         HttpResponse("200 OK", "Content-Length: 9223372036854775807\r\nAccept-Ranges: bytes\r\n", body),
         ErrBadContentLength},
        {"a 206 of a size no file has",
         HttpResponse("206 Partial Content",
                      "Content-Range: bytes 0-9223372036854775806/9223372036854775807\r\nContent-Length: 200\r\n", body),
         ErrRangeRefused},
        // A coding we cannot undo would be saved as if it were the file.
        {"unknown transfer coding", HttpResponse("200 OK", "Transfer-Encoding: gzip\r\n", body),
         ErrBadResponse},
        {"chunked over an unknown coding",
         HttpResponse("200 OK", "Transfer-Encoding: gzip, chunked\r\n", "5\r\nabcde\r\n0\r\n\r\n"), ErrBadResponse},
        {"codings in two fields",
         HttpResponse("200 OK", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "5\r\nabcde\r\n0\r\n\r\n"),
         ErrBadResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = FetchWhole(server, c.response);
        EXPECT_EQ(out.state, StateError);
        EXPECT_EQ(out.error, c.error);
    }
}

TEST(HostileResponse, WithoutAStrictHeaderNothingIsSaved) {
    // What is not an HTTP response is never the file; a folded or spaced
    // field could decide the length behind the lookups' back.
    test::ScriptedHttpServer server;
    struct Case {
        const char* what;
        Script script;
        std::int32_t error;
    } cases[] = {
        {"a stray H", Script().Send("H").Close(), ErrClosedEarly},
        {"an SSH banner", Script().Send("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n").WaitForClient(), ErrBadResponse},
        {"garbage", Script().Send(std::string("\x1f\x8b\x08\x00garbage", 11)).WaitForClient(), ErrBadResponse},
        {"HTML without a header", Script().Send("<html>hi</html>").Close(), ErrBadResponse},
        {"a version without a dot", Script().Send(test::HttpOk("x").replace(0, 8, "HTTP/11")).WaitForClient(), ErrBadResponse},
        {"obs-fold", Script().Send("HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 10\r\n\r\n0123456789").WaitForClient(),
         ErrBadResponse},
        {"space before the colon", Script().Send("HTTP/1.1 200 OK\r\nContent-Length : 3\r\n\r\nabc").WaitForClient(),
         ErrBadResponse},
        {"header cut short", Script().Send("HTTP/1.1 200 OK\r\nContent-Le").Close(), ErrClosedEarly},
        {"nothing", Script().Close(), ErrEmptyReply},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        Recorder rec;
        CDownload d;
        d.SetListener(&rec);
        server.Enqueue(std::move(c.script));
        d.Download(server.Url("/backup.tar.gz"), folder.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateError);
        EXPECT_EQ(rec.errorNumber, c.error) << rec.errorDescription;
        EXPECT_FALSE(rec.Has("Starting:0"));
        EXPECT_EQ(folder.List(), "");
    }
}

TEST(HostileResponse, ConsistentVariantsStillComplete) {
    test::ScriptedHttpServer server;
    const std::string body = TestBytes(200);
    const std::string cases[] = {
        HttpResponse("206 Partial Content", "Content-Range: bytes 0-199/200\r\nContent-Length: 200\r\n", body),
        HttpResponse("200 OK", "Content-Length: 200\r\nContent-Length: 200\r\n", body),
        HttpResponse("200 OK", "Content-Length: 200, 200\r\n", body),
        HttpResponse("200 OK", "Transfer-Encoding: identity\r\nContent-Length: 200\r\n", body),
    };
    for (const std::string& response : cases) {
        SCOPED_TRACE(response.substr(0, 80));
        const Outcome out = FetchWhole(server, response);
        EXPECT_EQ(out.state, StateComplete);
        EXPECT_EQ(out.file, body);
    }
}

TEST(HostileResponse, RangeBodyLongerThanItsContentRangeIsNotWritten) {
    // The server says it sends bytes 5-9 but frames 10 bytes: what follows
    // byte 9 is not the file's byte 10 onward.
    test::ScriptedHttpServer server;
    test::TempFolder folder;
    const platform::files::FileHandle h = platform::files::CreateNew(folder.path() + "target");
    ASSERT_NE(h, 0);
    ASSERT_TRUE(platform::files::WriteAt(h, "AAAAAAAAAAAAAAAAAAAA", 20, 0));
    Recorder rec;
    CDownload d;
    d.SetListener(&rec);
    d.SetFileHandler(h);
    d.Init();
    server.Enqueue(Script()
                       .Send(HttpResponse("206 Partial Content", "Content-Range: bytes 5-9/20\r\nContent-Length: 10\r\n",
                                          "56789XXXXX"))
                       .WaitForClient());
    d.Download(server.Url("/t"), std::nullopt, 5, 15);
    ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
    platform::files::Close(h);
    EXPECT_EQ(d.State(), StateError);
    EXPECT_EQ(folder.Read("target").substr(10), "AAAAAAAAAA");
}

TEST(HostileResponse, ResetMidBodyIsAFailureWhateverTheFraming) {
    // Also a body that only the close ends: a reset is not that close.
    test::ScriptedHttpServer server;
    const std::string body = TestBytes(3000);
    const std::string chunk = "BB8\r\n" + body.substr(0, 3000) + "\r\n";
    struct Case {
        const char* what;
        std::string headers, sent;
    } cases[] = {
        {"length", "Content-Length: 6000\r\n", body},
        {"chunked", "Transfer-Encoding: chunked\r\n", chunk},
        {"until the close", "", body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        Recorder rec;
        CDownload d;
        d.SetListener(&rec);
        server.Enqueue(Script().Send(HttpResponse("200 OK", c.headers)).Send(c.sent).Pause(50ms).Reset());
        d.Download(server.Url("/r.bin"), folder.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateError);
        EXPECT_EQ(rec.completed, 0);
        EXPECT_EQ(rec.errorNumber, 10054);  // reset by peer
        d.CloseFile();
        const std::string written = folder.Read("r.bin");
        EXPECT_EQ(written, body.substr(0, written.size()));
    }
}

TEST(HostileResponse, EveryCutOfAResponseGivesTheSameFile) {
    // The whole response, header included, arrives in two pieces cut at
    // every byte; whatever follows the body's end is not the file's.
    test::ScriptedHttpServer server;
    const std::string payload = "0123456789abcdefghij";
    const std::string responses[] = {
        HttpResponse("200 OK", "Transfer-Encoding: chunked\r\n",
                     "7;x=y\r\n0123456\r\nD\r\n789abcdefghij\r\n0\r\nT: 1\r\n\r\nJUNK"),
        HttpResponse("200 OK", "Content-Length: 20\r\n", payload + "JUNK"),
        "HTTP/1.1 100 Continue\r\n\r\n" + HttpResponse("200 OK", "Content-Length: 20\r\n", payload),
    };
    for (const std::string& response : responses) {
        for (std::size_t cut = 1; cut < response.size(); ++cut) {
            SCOPED_TRACE(response.substr(0, 40) + " cut at " + std::to_string(cut));
            test::TempFolder folder;
            Recorder rec;
            CDownload d;
            d.SetListener(&rec);
            server.Enqueue(Script().Send(response.substr(0, cut)).Pause(2ms).Send(response.substr(cut)).WaitForClient());
            d.Download(server.Url("/cut.txt"), folder.path());
            ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
            ASSERT_EQ(d.State(), StateComplete) << rec.errorDescription;
            d.CloseFile();
            ASSERT_EQ(folder.Read("cut.txt"), payload);
        }
    }
}
