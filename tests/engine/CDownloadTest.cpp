// One connection against the scripted server: what it sends, what it writes,
// how it ends.
#include "engine/CDownload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>

#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/RefusingPort.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::HttpOk;
using test::HttpResponse;
using test::Script;
using test::TestBytes;

namespace {

// The order of the members matters. They are destroyed in reverse, so dl goes first, while the
// listener it reports to, its folder and the server it talks to still exist.
class CDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { dl->SetListener(&rec); }

    void Start(const std::string& path) { dl->Download(server.Url(path), folder.path()); }
    // Runs the event loop until the connection has ended or RunUntil's time is up. Tests assert
    // the result, because the checks after it mean nothing for a download still under way.
    bool Finish() { return RunUntil([&] { return Ended(dl->State()); }); }
    std::string HostField() const { return "127.0.0.1:" + std::to_string(server.port()); }

    test::ScriptedHttpServer server;
    test::TempFolder folder;
    Recorder rec;
    std::unique_ptr<CDownload> dl = std::make_unique<CDownload>();
};

}  // namespace

TEST_F(CDownloadTest, HeaderAndBodyInOnePiece) {
    const std::string body = TestBytes(5000);
    // The server waits for the client instead of closing, so counting 5000 bytes is the one way
    // this download can complete. A client that waited for the close would hang until Finish gives
    // up.
    server.Enqueue(Script().Send(HttpOk(body)).WaitForClient());
    Start("/dir/file.bin");
    EXPECT_EQ(dl->State(), StateConnecting);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(folder.Read("file.bin"), body);
    EXPECT_EQ(dl->FileName(), "file.bin");
    EXPECT_EQ(dl->Destination(), folder.path());
    EXPECT_EQ(rec.events.front(), "Starting:5000");
    EXPECT_FALSE(rec.Has("Completed"));  // ended by its count
    EXPECT_EQ(dl->BitsDownload(), 5000);
    EXPECT_EQ(dl->Percentage(), 100);
    // Reading this figure clears it: the first call gives 5000 and the second 0. A second reader
    // would therefore miss bytes that the first has already taken.
    EXPECT_EQ(dl->GetLastBufferSize(), 5000);
    EXPECT_EQ(dl->GetLastBufferSize(), 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], ExpectedRequest("/dir/file.bin", HostField(), HostField()));
    // Its share counted, the connection lets the socket go.
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosures() == 1; }, 5s));
}

TEST_F(CDownloadTest, HeaderSplitByteByByte) {
    const std::string body = TestBytes(300);
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 300\r\nX-Pad: abc\r\n\r\n";
    // With one byte per piece, the header's end has to be found across many reads. The pause then
    // keeps the body away from the last header byte, and the recorded header must match what was
    // sent, blank line included.
    server.Enqueue(Script().SendInPieces(header, 1, 3ms).Pause(20ms).Send(body));
    Start("/split.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(folder.Read("split.bin"), body);
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.front(), "Starting:300");  // no body byte before the header's end
    EXPECT_EQ(rec.header, header);
}

TEST_F(CDownloadTest, HeaderSplitInsideTheBlankLine) {
    const std::string body = TestBytes(100);
    // The three heads stop after 3, 2 and 1 bytes of the four in "\r\n\r\n", so the blank line is
    // split at each place it can be.
    for (const char* head : {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n",
                             "HTTP/1.1 200 OK\r\nContent-Length: 100\r"}) {
        SCOPED_TRACE(head);
        const std::string full = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
        // What the head still lacks, for example "\r\n" for the second one. It is sent together
        // with the body, so the read that completes the header also carries 100 bytes that belong
        // to the file.
        const std::string rest = full.substr(std::string(head).size());
        // Folder, recorder and connection are new in each round: in a shared folder the second
        // b.bin would be saved as b(1).bin, and a shared recorder would still have the first
        // round's events in front.
        test::TempFolder f;
        Recorder r;
        CDownload d;
        d.SetListener(&r);
        server.Enqueue(Script().Send(head).Pause(50ms).Send(rest + body));
        d.Download(server.Url("/b.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateComplete);
        EXPECT_EQ(f.Read("b.bin"), body);
        EXPECT_EQ(r.events.front(), "Starting:100");
    }
}

TEST_F(CDownloadTest, NothingAfterTheBlankLineRaisesDataArrivalZero) {
    // Set by the Starting event and awaited by the script before it sends "abcd". The header thus
    // surely arrives alone, which a fixed pause could not promise on a slow machine.
    std::atomic<bool> started{false};
    rec.onStarting = [&](CDownload&) { started = true; };
    const test::StopsAtScopeEnd stop(server);  // before the locals its script uses go
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 4\r\n")).WaitFor([&] { return started.load(); })
                       .Send("abcd"));
    Start("/z.txt");
    ASSERT_TRUE(Finish());
    // Data arrival is raised with 0 for a header that brings no body bytes, so a listener must not
    // take a zero count for the end of the data.
    EXPECT_EQ(rec.Joined(), "Starting:4 Data:0 Data:4");
    EXPECT_EQ(folder.Read("z.txt"), "abcd");
}

TEST_F(CDownloadTest, ExactRequestWithPortAndEncodedPath) {
    server.Enqueue(Script().Send(HttpOk("x")));
    // The URL has spaces around it, an upper-case scheme, and a raw UTF-8 letter and a space in
    // the path. The request carries the path escaped, C3 B1 as %C3%B1 and the space as %20, while
    // the file on disk keeps the plain name.
    dl->Download("  HTTP://127.0.0.1:" + std::to_string(server.port()) + "/Espa\xC3\xB1ol file.exe  ", folder.path());
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], ExpectedRequest("/Espa%C3%B1ol%20file.exe", HostField(), HostField()));
    EXPECT_EQ(folder.Read("Espa\xC3\xB1ol file.exe"), "x");
}

TEST_F(CDownloadTest, AnIpv6LiteralIsReachedWithItsBracketsInTheHostField) {
    test::ScriptedHttpServer v6(test::ScriptedHttpServer::Family::Ipv6);
    v6.Enqueue(Script().Send(HttpOk("six")));
    dl->Download(v6.Url("/f6"), folder.path());
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete) << rec.errorDescription;
    ASSERT_EQ(v6.Requests().size(), 1u);
    // The brackets keep the colons of the address apart from the one before the port, so they must
    // stay in the Host field.
    const std::string field = "[::1]:" + std::to_string(v6.port());
    EXPECT_EQ(v6.Requests()[0], ExpectedRequest("/f6", field, field));
    EXPECT_EQ(folder.Read("f6"), "six");
}

TEST_F(CDownloadTest, RangeLinesSent) {
    // An end of 0 means an open range, sent without a last byte. With start and end both 0 no
    // Range line is sent at all, and the whole file is asked for.
    struct Case {
        std::int64_t start, end;
        const char* line;
    } cases[] = {{200000, 400000, "Range: bytes=200000-400000"},
                 {200000, 0, "Range: bytes=200000-"},
                 // Continuing a range at byte 0 into the open file asks for that range alone.
                 {0, 400000, "Range: bytes=0-400000"},
                 {0, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::ScriptedHttpServer s;
        // What is answered does not matter here. The reset ends the connection quickly once the
        // request, the one thing compared, has been recorded.
        s.Enqueue(Script().Reset());
        test::TempFolder f;
        const platform::files::FileHandle h = platform::files::CreateNew(f.path() + "target");
        ASSERT_NE(h, 0);
        CDownload d;
        // The connection gets an open file in place of a destination folder, which is why Download
        // is passed nullopt. The test opened the handle and closes it itself, after the connection
        // has ended and no longer writes to it.
        d.SetFileHandler(h);
        d.Init();
        d.Download(s.Url("/r.bin"), std::nullopt, c.start, c.end);
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        ASSERT_EQ(s.Requests().size(), 1u);
        EXPECT_EQ(s.Requests()[0], ExpectedRequest("/r.bin", "127.0.0.1:" + std::to_string(s.port()), "127.0.0.1:" + std::to_string(s.port()), c.line));
        platform::files::Close(h);
    }
}

TEST_F(CDownloadTest, ExtraBytesBeyondContentLengthAreNotWritten) {
    const std::string body = TestBytes(1200);
    // The limit of 1000 falls inside the second piece: after the first 600 bytes, 400 of the next
    // 600 are written and 200 dropped. The count must be cut by what is left, not by whole reads.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 1000\r\n")).Pause(20ms)
                       .Send(body.substr(0, 600)).Pause(20ms).Send(body.substr(600)).WaitForClient());
    Start("/cl.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(folder.Read("cl.bin"), body.substr(0, 1000));
    EXPECT_EQ(dl->BitsDownload(), 1000);
    EXPECT_EQ(dl->Percentage(), 100);
    EXPECT_FALSE(rec.Has("Completed"));
}

TEST_F(CDownloadTest, NoLengthRunsUntilTheServerCloses) {
    const std::string body = TestBytes(7000);
    // With neither a length nor chunks, the server's close is the regular end of the body. This is
    // the case that raises Completed; a body that ends by its count does not.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "")).SendInPieces(body, 1000, 10ms).Close());
    Start("/nolength.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(rec.completed, 1);
    // A size of 0 stands for unknown, and the percentage then stays at 0 even when the file is
    // complete.
    EXPECT_EQ(dl->FileSize(), 0);
    EXPECT_EQ(dl->Percentage(), 0);
    EXPECT_EQ(folder.Read("nolength.bin"), body);
}

TEST_F(CDownloadTest, ChunkedBodyIsDecodedAndEndsAtTheLastChunk) {
    // The sizes in the body are hexadecimal: 100 is 256, and AB8 is 10 * 256 + 11 * 16 + 8 = 2744,
    // together 3000.
    const std::string payload = TestBytes(3000);
    // 256 + 2744 bytes, an extension and a trailer.
    const std::string chunked = "100\r\n" + payload.substr(0, 256) + "\r\nAB8;ext=1\r\n" + payload.substr(256) +
                                "\r\n0\r\nX-T: 1\r\n\r\n";
    // Pieces of 7 bytes cut through size lines, the extension and the line ends, so the decoder
    // has to keep its place between reads. The count checked below is of payload bytes, without
    // the chunk framing.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Transfer-Encoding: chunked\r\n"))
                       .SendInPieces(chunked, 7, 0ms).WaitForClient());
    Start("/chunked.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete) << rec.errorDescription;
    EXPECT_EQ(folder.Read("chunked.bin"), payload);
    EXPECT_EQ(dl->BitsDownload(), 3000);
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosures() == 1; }, 5s));
}

TEST_F(CDownloadTest, MalformedChunkedBodyFails) {
    // After the five bytes announced, "XX" stands where the chunk's line end must be. The server
    // stays open, so the error has to come from the decoder and not from a close.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nabcdeXX")).WaitForClient());
    Start("/badchunk.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrBadResponse);
}

TEST_F(CDownloadTest, ChunkedClosedBeforeTheLastChunkFails) {
    // The chunk itself is whole, but the closing chunk of size 0 is absent. A close is thus no
    // proper end for a chunked body, as it is for one of unknown length.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nabcde\r\n")).Close());
    Start("/cut.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrClosedEarly);
}

TEST_F(CDownloadTest, CloseBeforeTheAnnouncedSizeIsAFailure) {
    const std::string body = TestBytes(400);
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 1000\r\n", body)).Close());
    Start("/early.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrClosedEarly);
    EXPECT_EQ(rec.errorDescription, "Connection closed before the end of the data");
    EXPECT_EQ(rec.completed, 0);
    // The 400 bytes that did arrive stay in the file and in the counters, so that a resume can
    // start at position 400 and not from the beginning.
    EXPECT_EQ(dl->BitsDownload(), 400);
    EXPECT_EQ(dl->FilePos(), 400);
    // A failure puts this back to 0, whereas after a pause it is still nonzero.
    EXPECT_EQ(dl->FileNumber(), 0);
    EXPECT_NE(dl->FileHandler(), 0);  // a resume continues into it
    EXPECT_EQ(folder.Read("early.bin"), body);
}

TEST_F(CDownloadTest, HttpErrorStatusCreatesNoFile) {
    // 304 is in the list because, although it is a 3xx status, it names no new place to go: it has
    // to fail as 404 and 500 do.
    for (const char* status : {"404 Not Found", "500 Internal Server Error", "304 Not Modified"}) {
        SCOPED_TRACE(status);
        test::TempFolder f;
        Recorder r;
        CDownload d;
        d.SetListener(&r);
        server.Enqueue(Script().Send(HttpResponse(status, "Content-Length: 9\r\n", "not found")));
        d.Download(server.Url("/missing.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateError);
        // The HTTP status itself is the error number. atoi stops at the space, so "404 Not Found"
        // gives 404.
        EXPECT_EQ(r.errorNumber, std::atoi(status));
        EXPECT_EQ(r.errorDescription, std::string("HTTP ") + status);
        EXPECT_FALSE(r.Has("Starting:9"));
        EXPECT_EQ(f.List(), "");
    }
}

TEST_F(CDownloadTest, RedirectAbsolute) {
    test::ScriptedHttpServer other;
    const std::string body = TestBytes(2000);
    other.Enqueue(Script().Send(HttpOk(body)));
    // The redirection has a body of its own. Its five bytes must not reach the file, which also
    // takes its name from the new URL, not from old.bin.
    server.Enqueue(Script().Send(HttpResponse("302 Found", "Location: " + other.Url("/new/name.bin") +
                                                               "\r\nContent-Length: 5\r\n", "moved")));
    // The flag has to be caught inside Starting: it is true while the download from the new place
    // runs and false again once it has ended.
    bool redirectedWhileRunning = false;
    rec.onStarting = [&](CDownload& d) { redirectedWhileRunning = d.WasRedirected(); };
    Start("/old.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_TRUE(redirectedWhileRunning);
    EXPECT_FALSE(dl->WasRedirected());  // until the connection is next reset
    EXPECT_EQ(dl->URL(), other.Url("/new/name.bin"));
    EXPECT_EQ(folder.List(), "name.bin");
    EXPECT_EQ(folder.Read("name.bin"), body);
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0],
              ExpectedRequest("/new/name.bin", "127.0.0.1:" + std::to_string(other.port()),
                              "127.0.0.1:" + std::to_string(other.port())));
}

TEST_F(CDownloadTest, RedirectRelative) {
    // Resolved against /a/b/old.bin: "../c/x.bin" leaves /a/b/ for /a/ and gives /a/c/x.bin. The
    // query goes into the request but not into the name of the file, x.bin.
    server.Enqueue(Script().Send(HttpResponse("301 Moved Permanently", "Location: ../c/x.bin?v=2\r\nContent-Length: 0\r\n")));
    server.Enqueue(Script().Send(HttpOk("relative")));
    Start("/a/b/old.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(server.Requests()[1].starts_with("GET /a/c/x.bin?v=2 HTTP/1.1\r\n"));
    EXPECT_EQ(folder.Read("x.bin"), "relative");
}

TEST_F(CDownloadTest, RedirectLoopEndsInError) {
    // A handler answers however many requests come, where a queue of scripts would have to guess
    // the number. Without a limit in the client this would go on for ever.
    server.SetHandler([](const std::string&) {
        return Script().Send(HttpResponse("302 Found", "Location: /loop\r\nContent-Length: 0\r\n"));
    });
    Start("/loop");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrTooManyRedirects);
    EXPECT_EQ(server.Requests().size(), 21u);  // the first and 20 redirections
    EXPECT_EQ(folder.List(), "");
}

TEST_F(CDownloadTest, ContentLocationIsNotARedirection) {
    // The field name ends in "Location", so a plain search for that word in the header would find
    // it and leave for the wrong address. Names have to be compared whole.
    server.Enqueue(Script().Send(HttpOk("body", "Content-Location: http://127.0.0.1:1/elsewhere\r\n")));
    Start("/page.htm");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(folder.Read("page.htm"), "body");
}

TEST_F(CDownloadTest, LocationIsFollowedOnlyOnARedirectionStatus) {
    server.Enqueue(Script().Send(HttpOk("kept", "Location: /elsewhere\r\n")));
    Start("/here.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(folder.Read("here.txt"), "kept");
}

TEST_F(CDownloadTest, ProxyGetsTheWholeUrl) {
    // Both types connect to the proxy and name the real server in the Host field. Type 1 asks for
    // the whole URL, type 2 for the path alone.
    for (int accessType : {1, 2}) {
        SCOPED_TRACE(accessType);
        test::ScriptedHttpServer proxy;
        proxy.Enqueue(Script().Send(HttpOk("via proxy")));
        test::TempFolder f;
        CDownload d;
        d.SetAccessType(accessType);
        // The spaces around the address have to be trimmed before it is used to connect.
        d.SetProxy(" 127.0.0.1 ");
        d.SetProxyPort(proxy.port());
        d.Download("http://files.example:8080/p/x y.bin", f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateComplete);
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_EQ(proxy.Requests()[0], ExpectedRequest(accessType == 1 ? "http://files.example:8080/p/x%20y.bin" : "/p/x%20y.bin",
                                                       "files.example:8080", "files.example:8080"));
        EXPECT_EQ(f.Read("x y.bin"), "via proxy");
    }
}

TEST_F(CDownloadTest, DisabledRedirectionSavesTheBody) {
    dl->SetDisableRedirection(true);
    // With redirection disabled a 302 is treated like a success: its body is saved under the name
    // in the URL first asked for, and Location is ignored.
    server.Enqueue(Script().Send(HttpResponse("302 Found", "Location: /other\r\nContent-Length: 5\r\n", "moved")));
    Start("/old.bin");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(folder.Read("old.bin"), "moved");
}

TEST_F(CDownloadTest, NameClashesTakeTheNextNumber) {
    // With a.zip and a(1).zip taken, the search goes on to a(2).zip. The number goes before the
    // extension, and the existing files must keep their contents.
    folder.Write("a.zip", "old");
    folder.Write("a(1).zip", "older");
    server.Enqueue(Script().Send(HttpOk("new")));
    Start("/a.zip");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->FileName(), "a(2).zip");
    EXPECT_EQ(folder.Read("a(2).zip"), "new");
    EXPECT_EQ(folder.Read("a.zip"), "old");
    EXPECT_EQ(folder.Read("a(1).zip"), "older");
}

TEST_F(CDownloadTest, TwoDownloadsOfOneNameNeverShareAFile) {
    // Both headers arrive before either file exists on disk... they are
    // created one after the other, exclusively.
    server.SetHandler([](const std::string&) { return Script().Send(HttpOk("same name")); });
    CDownload other;
    Start("/same.txt");
    other.Download(server.Url("/same.txt"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(dl->State()) && Ended(other.State()); }));
    EXPECT_EQ(folder.List(), "same(1).txt,same.txt");
    // Which of the two gets the plain name depends on which header is handled first, so the test
    // asks merely that the names differ.
    EXPECT_NE(dl->FileName(), other.FileName());
}

TEST_F(CDownloadTest, HeaderlessResponseIsNeverTheFile) {
    server.Enqueue(Script().Send("just bytes, no header").Close());
    Start("/raw.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrBadResponse);
    // The error is the one event: Starting must not be raised for bytes without a header, or a
    // file would be created for them.
    EXPECT_EQ(rec.Joined(), "Error:" + std::to_string(ErrBadResponse));
    EXPECT_EQ(folder.List(), "");
}

TEST_F(CDownloadTest, TruncatedHeaderFails) {
    server.Enqueue(Script().Send("HTTP/1.1 200 OK\r\nContent-Len").Close());
    Start("/t.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(folder.List(), "");
}

TEST_F(CDownloadTest, EmptyReplyFails) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        test::TempFolder f;
        Recorder r;
        CDownload d;
        d.SetListener(&r);
        server.Enqueue(reset ? Script().Reset() : Script().Close());
        d.Download(server.Url("/empty.txt"), f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateError);
        // A plain close has a number and a text of its own. After a reset the number is not
        // compared, just that the download fails and leaves no file.
        if (!reset) {
            EXPECT_EQ(r.errorNumber, ErrEmptyReply);
            EXPECT_EQ(r.errorDescription, "Empty reply from server");
        }
        EXPECT_EQ(r.completed, 0);
        EXPECT_EQ(f.List(), "");
    }
}

TEST_F(CDownloadTest, ZeroLengthCompletesWithoutWaitingForAClose) {
    // No body will come and the server does not close, so the header alone has to complete the
    // download. The empty file must be created all the same.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 0\r\n")).WaitForClient());
    Start("/empty.dat");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_TRUE(folder.Exists("empty.dat"));
    EXPECT_EQ(folder.Read("empty.dat"), "");
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosures() == 1; }, 5s));
}

TEST_F(CDownloadTest, HugeHeaderFails) {
    // 17 bytes of status line and 625 fillers of 112 bytes make 70017, above the limit of 65536,
    // and no blank line follows. The limit thus has to be applied while the header is still coming
    // in, not after its end is found.
    std::string header = "HTTP/1.1 200 OK\r\n";
    while (header.size() < 70000) header += "X-Filler: " + std::string(100, 'f') + "\r\n";
    server.Enqueue(Script().SendInPieces(header, 8192, 1ms).WaitForClient());
    Start("/huge.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrHeaderTooLarge);
    EXPECT_LE(dl->HeaderText().size(), 65536u);
}

TEST_F(CDownloadTest, BadContentLengthFails) {
    // Trailing letters, a sign, a number beyond 64 bits and an empty value. None of them may be
    // taken for an unknown length, since a body cut short would then pass as complete.
    for (const char* value : {"12abc", "-1", "99999999999999999999", ""}) {
        SCOPED_TRACE(value);
        test::TempFolder f;
        Recorder r;
        CDownload d;
        d.SetListener(&r);
        server.Enqueue(Script().Send(HttpResponse("200 OK", std::string("Content-Length: ") + value + "\r\n", "abc")));
        d.Download(server.Url("/cl.txt"), f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateError);
        EXPECT_EQ(r.errorNumber, ErrBadContentLength);
        EXPECT_EQ(f.List(), "");
    }
}

TEST_F(CDownloadTest, SizesBeyond2GiB) {
    // 5368709120 is 5 * 1024^3, too large for 32 bits. 1000 bytes are enough to see that the size
    // survives, so the rest is not sent and the download is cancelled at the end.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 5368709120\r\n", TestBytes(1000))).WaitForClient());
    Start("/big.iso");
    ASSERT_TRUE(RunUntil([&] { return dl->BitsDownload() == 1000; }));
    EXPECT_EQ(dl->FileSize(), 5368709120LL);
    EXPECT_EQ(dl->State(), StateDownloading);
    // The percentage follows the size now set, not the announced one: 1000 * 100 / 4000 = 25.
    dl->SetFileSize(4000);
    EXPECT_EQ(dl->Percentage(), 25);
    dl->Cancel();
    EXPECT_EQ(dl->State(), StateCancelled);
}

TEST_F(CDownloadTest, FailedWriteEndsInError) {
    // A file size limit makes the write fail as a full disk would.
    struct sigaction ignore {};
    // Writing past the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
    // the write return with an error that the connection can report.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The soft limit alone is lowered. The hard one stays, because an unprivileged process could
    // not raise it again afterwards.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);

    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 10000\r\n")).Pause(20ms).Send(TestBytes(10000)).WaitForClient());
    Start("/full.bin");
    // The result is kept and asserted after the limit and the signal handler are restored. A
    // failing ASSERT returns from the test at once and would leave the later tests with a limit of
    // 4096 bytes.
    const bool finished = Finish();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_TRUE(finished);
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrFileWrite);
    EXPECT_NE(rec.errorDescription.find("File too large"), std::string::npos) << rec.errorDescription;
    EXPECT_EQ(rec.completed, 0);
}

TEST_F(CDownloadTest, UnsupportedSchemeFailsAtOnce) {
    dl->Download("ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", folder.path());
    // The event loop has not run yet: the failure is raised inside Download itself, so a caller
    // must have its listener set before that call.
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrUnsupportedScheme);
    EXPECT_NE(rec.errorDescription.find("ftp"), std::string::npos);
    // Gives a connection that should not exist the time to show up at the server.
    RunFor(50ms);
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(CDownloadTest, MalformedUrlFailsAtOnce) {
    // 99999 is above 65535, the highest port, so the URL is refused before any connection is
    // tried.
    dl->Download("http://127.0.0.1:99999/x", folder.path());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrBadUrl);
}

TEST_F(CDownloadTest, MalformedEscapeInTheNameStaysLiteral) {
    server.Enqueue(Script().Send(HttpOk("x")));
    // "%.t" is no escape, as '.' is not a hexadecimal digit. The percent sign is kept in the file
    // name and the download goes on.
    Start("/100%.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(folder.Read("100%.txt"), "x");
}

TEST_F(CDownloadTest, RefusedConnectionReportsTheSocketError) {
    const test::RefusingPort refusing;
    dl->Download("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", folder.path());
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    // 10061 is the Winsock number for a refused connection, expected here although the errno of
    // this platform is another.
    EXPECT_EQ(rec.errorNumber, 10061);
    EXPECT_EQ(rec.errorDescription, "Connection refused.");
}

TEST_F(CDownloadTest, InterimResponseIsSkipped) {
    // Both headers come in one piece, so after dropping the 100 response the parser has to look
    // again at the bytes it already holds; no further read would wake it.
    server.Enqueue(Script().Send("HTTP/1.1 100 Continue\r\n\r\n" + HttpOk("after continue")));
    Start("/c.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(folder.Read("c.txt"), "after continue");
}

TEST_F(CDownloadTest, ListenerFailureInStartingFailsTheConnection) {
    // An exception from a listener must not escape into the event loop. It becomes the
    // connection's error, and the body bytes that came with the header are not counted.
    rec.onStarting = [](CDownload&) { throw std::runtime_error("listener broke"); };
    server.Enqueue(Script().Send(HttpOk("abc")).WaitForClient());
    Start("/l.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorDescription, "listener broke");
    EXPECT_EQ(dl->BitsDownload(), 0);
}

TEST_F(CDownloadTest, AFailureKeepsItsOwnNumberWhicheverEventRaisedIt) {
    enum class Thrown { Download, Socket, Other };
    struct Case {
        const char* event;
        Thrown thrown;
        std::int32_t number;
    } cases[] = {
        {"Starting", Thrown::Download, ErrFileChanged}, {"Starting", Thrown::Socket, 10054},
        {"Starting", Thrown::Other, ErrInternal},       {"Data", Thrown::Download, ErrFileWrite},
        {"Data", Thrown::Socket, 10054},                {"Completed", Thrown::Download, ErrFileChanged},
        {"Completed", Thrown::Socket, 10054},           {"Completed", Thrown::Other, ErrInternal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + std::to_string(c.number));
        test::TempFolder f;
        Recorder r;
        CDownload d;
        d.SetListener(&r);
        const auto fail = [&](CDownload&) {
            if (c.thrown == Thrown::Download) throw DownloadFailure(c.number, "it failed");
            if (c.thrown == Thrown::Socket) throw sockets::SocketException(c.number, "test", "it failed");
            throw std::runtime_error("it failed");
        };
        const std::string event = c.event;
        if (event == "Starting") r.onStarting = fail;
        if (event == "Data") r.onData = fail;
        if (event == "Completed") r.onCompleted = fail;
        // The response has no length on purpose: a body that ended by its count would not raise
        // Completed, and those cases would never throw.
        server.Enqueue(Script().Send(HttpResponse("200 OK", "", "abc")).Close());
        d.Download(server.Url("/n.txt"), f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateError);
        EXPECT_EQ(r.errorNumber, c.number);
        EXPECT_EQ(r.errorDescription, "it failed");
    }
}

TEST_F(CDownloadTest, ListenerMayDropTheConnectionInsideEvents) {
    // Each event in turn releases the connection; nothing may touch it after.
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        test::TempFolder f;
        Recorder r;
        auto d = std::make_unique<CDownload>();
        d->SetListener(&r);
        bool dropped = false;
        // The connection is destroyed while its own code is still calling the listener. The
        // lambda's parameter refers to a dead object from then on, so the lambda uses its captures
        // alone.
        auto drop = [&](CDownload&) {
            d.reset();
            dropped = true;
        };
        if (which == 0) r.onStarting = drop;
        if (which == 1) r.onData = drop;
        if (which == 2) r.onError = drop;
        if (which == 3) r.onCompleted = drop;
        // Raising Error takes a body cut short, 3 of 10 bytes before the close. The other events
        // come from a response without a length, which ends properly at the close.
        if (which == 2)
            server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 10\r\n", "abc")).Close());
        else
            server.Enqueue(Script().Send(HttpResponse("200 OK", "", "abc")).Close());
        d->Download(server.Url("/drop.txt"), f.path());
        ASSERT_TRUE(RunUntil([&] { return dropped; }));
        // Keeps the loop going after the drop, so that a timer or socket event still bound to the
        // dead connection would have its chance to fire.
        RunFor(50ms);
    }
}

TEST_F(CDownloadTest, PauseKeepsCountersAndTheFile) {
    const std::string body = TestBytes(1000);
    // The server sends 400 of 1000 bytes and then waits, so the download stands still at a known
    // position when it is paused.
    server.Enqueue(Script().Send(HttpResponse("200 OK", "Content-Length: 1000\r\n", body.substr(0, 400))).WaitForClient());
    Start("/p.bin");
    ASSERT_TRUE(RunUntil([&] { return dl->BitsDownload() == 400; }));
    dl->Pause();
    EXPECT_EQ(dl->State(), StatePaused);
    EXPECT_EQ(dl->FilePos(), 400);
    EXPECT_EQ(dl->FileSize(), 1000);
    EXPECT_NE(dl->FileNumber(), 0);
    EXPECT_TRUE(dl->HeaderText().empty());
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosures() == 1; }, 5s));
    // Checked again after the socket has closed: the close must not turn the pause into an error
    // or a completion.
    EXPECT_EQ(dl->State(), StatePaused);
    // Continued with a range, it writes on from where it stood.
    server.Enqueue(Script().Send(HttpResponse("206 Partial Content",
                                              "Content-Range: bytes 400-999/1000\r\nContent-Length: 600\r\n",
                                              body.substr(400))));
    // The URL and the folder are nullopt because the connection keeps its own. The range goes from
    // the 400 bytes written to 1000; the last byte asked for lies one past the file's end, and the
    // server answers with 400-999.
    dl->Download(std::nullopt, std::nullopt, dl->FilePos(), 1000);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(dl->State(), StateComplete) << rec.errorDescription;
    EXPECT_TRUE(server.Requests()[1].find("\r\nRange: bytes=400-1000\r\n") != std::string::npos);
    EXPECT_EQ(dl->FileSize(), 1000);  // end + written - start: the whole share again
    EXPECT_EQ(dl->Percentage(), 100);
    // The file stays open after completion when a range was asked for, so it is closed here before
    // its contents are read.
    dl->CloseFile();
    EXPECT_EQ(folder.Read("p.bin"), body);
}

TEST_F(CDownloadTest, RangedConnectionNeeds206AtItsStart) {
    // Five answers to a request that starts at byte 5. A range is accepted only as a 206 whose
    // Content-Range starts there too: a whole 200, a 206 from byte 0, and one without
    // Content-Range all fail.
    struct Case {
        std::string response;
        bool ok;
    } cases[] = {
        {HttpResponse("200 OK", "Content-Length: 10\r\n", "0123456789"), false},
        {HttpResponse("206 Partial Content", "Content-Range: bytes 0-9/10\r\nContent-Length: 10\r\n", "0123456789"), false},
        {HttpResponse("206 Partial Content", "Content-Length: 5\r\n", "56789"), false},
        {HttpResponse("206 Partial Content", "Content-Range: bytes 5-9/10\r\nContent-Length: 5\r\n", "56789"), true},
        {"no header at all", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.substr(0, 60));
        test::TempFolder f;
        // The test opens the target as the first connection would.
        const platform::files::FileHandle h = platform::files::CreateNew(f.path() + "target");
        ASSERT_NE(h, 0);
        // Ten known bytes make a stray write visible: after a failure they must all be there, and
        // after the success the first five.
        ASSERT_TRUE(platform::files::WriteAt(h, "AAAAAAAAAA", 10, 0));
        Recorder r;
        CDownload d;
        d.SetListener(&r);
        d.SetFileHandler(h);
        d.Init();
        // Without a header the client can decide at the close at the latest, so the server closes.
        // In the other cases it stays open, and the client has to decide from the header alone.
        if (c.response.starts_with("HTTP/"))
            server.Enqueue(Script().Send(c.response).WaitForClient());
        else
            server.Enqueue(Script().Send(c.response).Close());
        d.Download(server.Url("/t"), std::nullopt, 5, 10);
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        platform::files::Close(h);
        if (c.ok) {
            EXPECT_EQ(d.State(), StateComplete);
            EXPECT_EQ(f.Read("target"), "AAAAA56789");
        } else {
            EXPECT_EQ(d.State(), StateError);
            // A 200 is told apart: its owner falls back to the whole file.
            const std::int32_t expected = c.response.starts_with("HTTP/1.1 200") ? ErrRangeIgnored
                                          : c.response.starts_with("HTTP/")      ? ErrRangeRefused
                                                                                 : ErrBadResponse;
            EXPECT_EQ(r.errorNumber, expected);
            EXPECT_EQ(f.Read("target"), "AAAAAAAAAA");  // nothing written
        }
    }
}

TEST_F(CDownloadTest, OpenRangeStopsAtTheAnnouncedLength) {
    // An open range has no count of its own: the response's length decides,
    // and what follows it is not the file's.
    const platform::files::FileHandle h = platform::files::CreateNew(folder.path() + "target");
    ASSERT_NE(h, 0);
    ASSERT_TRUE(platform::files::WriteAt(h, "AAAAA", 5, 0));
    dl->SetFileHandler(h);
    dl->Init();
    // 13 body bytes are sent for a length of 5: "56789" goes to positions 5 to 9, and the eight
    // bytes after it are dropped.
    server.Enqueue(Script()
                       .Send(HttpResponse("206 Partial Content", "Content-Range: bytes 5-9/10\r\nContent-Length: 5\r\n",
                                          "56789JUNKJUNK"))
                       .WaitForClient());
    dl->Download(server.Url("/t"), std::nullopt, 5, 0);
    ASSERT_TRUE(Finish());
    platform::files::Close(h);
    EXPECT_EQ(dl->State(), StateComplete);
    EXPECT_EQ(dl->BitsDownload(), 5);
    EXPECT_EQ(folder.Read("target"), "AAAAA56789");
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosures() == 1; }, 5s));
}

// A server that accepts and then says nothing, before or in the middle of the
// body, must not leave the download waiting for ever.
TEST_F(CDownloadTest, SilentServerFailsAfterTheStallTimeout) {
    RequestOptions quick;
    quick.stallSeconds = 1;
    dl->SetOptions(&quick);
    const std::string body(5000, 'x');
    struct Case {
        const char* name;
        Script script;
        std::int64_t written;
    };
    // The first case gets no byte at all. The second gets 5000 quickly and then none, which shows
    // that an early burst does not excuse the silence after it.
    const Case cases[] = {
        {"no answer", Script().WaitForClient(), 0},
        {"stalls mid-body",
         Script().Send(HttpResponse("200 OK", "Content-Length: 10000\r\n") + body).WaitForClient(), 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder f;
        Recorder r;
        CDownload d;
        d.SetListener(&r);
        d.SetOptions(&quick);
        server.Enqueue(c.script);
        d.Download(server.Url("/silent.bin"), f.path());
        // The limit of 10 s is well above the stall time of 1 s, so a slow machine does not fail
        // the test, while a download that hangs still does.
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }, 10s));
        EXPECT_EQ(d.State(), StateError);
        EXPECT_EQ(r.errorNumber, ErrStalled);
        EXPECT_EQ(r.errorDescription, "Less than 1 KiB from the server in 1 seconds");
        EXPECT_EQ(d.BitsDownload(), c.written);
        EXPECT_EQ(r.completed, 0);
    }
}

// Interim answers are bytes, but no response: without end, they meet the
// same deadline as silence.
TEST_F(CDownloadTest, EndlessInterimAnswersFailAsStalled) {
    RequestOptions quick;
    quick.stallSeconds = 1;
    dl->SetOptions(&quick);
    std::string interim;
    // 40000 answers of 25 bytes are 1,000,000 bytes. In pieces of 512 with 1 ms between them they
    // last about 2 s, longer than the stall time, and at a rate far above 1 KiB a second. A check
    // of the rate alone would let them pass.
    for (int i = 0; i < 40000; ++i) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    server.Enqueue(Script().SendInPieces(interim, 512, 1ms).WaitForClient());
    Start("/interim.bin");
    ASSERT_TRUE(RunUntil([&] { return Ended(dl->State()); }, 10s));
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrStalled);
    // The number is the same as for silence, but the text differs, as here the header and not the
    // amount of data is what failed to come.
    EXPECT_EQ(rec.errorDescription, "No whole response header from the server in 1 seconds");
}

// A server that keeps sending, but less than 1 KiB in each period, cannot
// hold a download for ever.
TEST_F(CDownloadTest, TricklingServerFailsAsStalled) {
    RequestOptions quick;
    quick.stallSeconds = 1;
    dl->SetOptions(&quick);
    // One byte every 20 ms is about 50 a second, far below 1 KiB. The 200 bytes last some 4 s, so
    // the deadline passes while data is still arriving; a timer restarted by each byte would not
    // expire in that time.
    server.Enqueue(Script()
                       .Send(HttpResponse("200 OK", "Content-Length: 100000\r\n"))
                       .SendInPieces(std::string(200, 't'), 1, 20ms)
                       .WaitForClient());
    Start("/trickle.bin");
    ASSERT_TRUE(RunUntil([&] { return Ended(dl->State()); }, 10s));
    EXPECT_EQ(dl->State(), StateError);
    EXPECT_EQ(rec.errorNumber, ErrStalled);
    EXPECT_GT(dl->BitsDownload(), 0);  // it was moving, only too slowly
}
