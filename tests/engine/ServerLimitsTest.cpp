// A server that says how many connections and when: it caps the download's
// connections, or asks it to come back later.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/ClsMultiConnection.h"
#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::HttpPartial;
using test::HttpResponse;
using test::Script;
using test::ScriptedHttpServer;
using test::TestBytes;

namespace {

// Large enough to be split among ten connections, and for CappedServer to hold back part of a body
// after its first 1000 bytes.
constexpr std::int64_t kSize = 400000;

// Serves a file that accepts ranges to at most kCap connections at a time
// and turns every further one away as refusal says; the served ones hold
// their bytes until the turned-away ones have come, so that the cap is met.
class CappedServer {
public:
    static constexpr int kCap = 4;
    // The refusal is "close", "reset" or a status line to answer with. The second argument is how
    // many connections must have been turned away before the served ones get the rest of their
    // bytes. The handler keeps this object's address, so it must stay in place while the server
    // runs.
    CappedServer(std::string refusal, int refusalsBeforeRelease)
        : refusal_(std::move(refusal)), release_(refusalsBeforeRelease) {
        server.SetHandler([this](const std::string& request) { return Answer(request); });
    }

    const std::string content = TestBytes(kSize, 5);
    ScriptedHttpServer server;
    std::atomic<int> refused{0};

private:
    Script Answer(const std::string& request) {
        // Counting and testing are one atomic step, so two connections arriving together cannot
        // both take the last place. fetch_add returns the count before this one: 0 to 3 are
        // served, while 4 is turned away and gives its place back.
        if (active_.fetch_add(1) >= kCap) {
            --active_;
            ++refused;
            // These two refusals send no HTTP answer at all, so the client has only the lost
            // connection to judge by.
            if (refusal_ == "close") return Script().Close();
            if (refusal_ == "reset") return Script().Reset();
            return Script().Send(HttpResponse(refusal_, "Content-Length: 0\r\nConnection: close\r\n"));
        }
        std::int64_t start = 0, end = -1;
        const bool ranged = test::ParseRangeRequest(request, &start, &end);
        // Both ends are inclusive, as in the Range field: -1, left when no end was named, and
        // anything past the file become the last byte, 399999. That is why the lengths are end -
        // start + 1.
        if (end < 0 || end >= kSize) end = kSize - 1;
        const std::string head =
            ranged ? HttpResponse("206 Partial Content", "Content-Range: bytes " + std::to_string(start) + "-" +
                                                             std::to_string(end) + "/" + std::to_string(kSize) +
                                                             "\r\nContent-Length: " + std::to_string(end - start + 1) +
                                                             "\r\nConnection: close\r\n")
                   : HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(kSize) +
                                                "\r\nConnection: close\r\n");
        const std::string body = content.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
        // The header and the first 1000 bytes go out at once, so the client sees this connection
        // working while it is held. The body must have at least 1000 bytes, because substr throws
        // when it starts past the end.
        return Script()
            .Send(head + body.substr(0, 1000))
            .WaitFor([this] { return refused.load() >= release_; })
            // Free before the last bytes go: the client's next connection
            // can only follow them.
            .WaitFor([this] {
                // This step is a hook between two sends, not a wait: it gives the place back and
                // returns true at once.
                --active_;
                return true;
            })
            .Send(body.substr(1000))
            .Close();
    }

    const std::string refusal_;
    const int release_;
    // Connections being served now, and for a moment also one that is about to be turned away.
    std::atomic<int> active_{0};
};

bool Finish(ClsMultiConnection& d) { return RunUntilEnded(d); }

}  // namespace

// Runs once for each way of refusing. Ten connections are asked for and the server holds its four
// until six have been refused, so the download can only end once the client has met the cap. A
// second download, made with a new object, must then begin with four, so what was learned has to
// outlive the first object.
TEST(ServerLimits, AServerThatCapsConnectionsGetsTheWholeFileFromTheOnesThatWork) {
    for (const char* refusal : {"503 Service Unavailable", "429 Too Many Requests", "close", "reset"}) {
        SCOPED_TRACE(refusal);
        // Ten asked for, four served: six turned away.
        CappedServer capped(refusal, 10 - CappedServer::kCap);
        test::TempFolder folder;
        std::string notices;
        ClsMultiConnection d;
        RequestOptions options;
        // The text is collected by reference; notices is declared before the download and so
        // outlives it.
        options.notice = [&](const std::string& text) { notices += text + "\n"; };
        d.SetOptions(options);
        d.SetNumOfConnections(10);
        d.Download(capped.server.Url("/capped.bin"), folder.path());
        ASSERT_TRUE(Finish(d));
        ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
        // The count is in bytes, despite the method's name: it equals the size of the file.
        EXPECT_EQ(d.BitsDownload(), kSize);
        d.CloseFile();
        // Compared with == inside EXPECT_TRUE so that a mismatch does not print 400000 bytes.
        EXPECT_TRUE(folder.Read("capped.bin") == capped.content);
        EXPECT_EQ(folder.List(), "capped.bin");
        // Exactly the six surplus connections: one more try above the cap during this download
        // would raise the count.
        EXPECT_EQ(capped.refused.load(), 6);
        EXPECT_NE(notices.find("going on with 4"), std::string::npos) << notices;

        // The next download from that server starts at the number that worked.
        test::TempFolder again;
        ClsMultiConnection next;
        next.SetNumOfConnections(10);
        next.Download(capped.server.Url("/capped.bin"), again.path());
        ASSERT_TRUE(Finish(next));
        ASSERT_EQ(next.State(), StateComplete) << next.LastErrorDescription();
        EXPECT_EQ(next.CollDownload().size(), static_cast<std::size_t>(CappedServer::kCap));
        // Still six, so the second download never went above the cap, although it too asked for
        // ten.
        EXPECT_EQ(capped.refused.load(), 6);
        next.CloseFile();
        EXPECT_TRUE(again.Read("capped.bin") == capped.content);
        // Stops the server while the counters its handler uses still exist: they are declared
        // after it and would be destroyed before it.
        capped.server.Stop();
    }
}

// The refusal comes twice and then the file, so the client has to ask again after a repeated
// refusal too. The rows cover a wait in seconds, a date seven seconds before the server's own
// Date, which counts as 0, and no wait named at all.
TEST(ServerLimits, AFirstAnswerThatAsksToComeBackLaterIsAskedAgain) {
    struct Case {
        const char* name;
        std::string answer;
        const char* notice;
    } cases[] = {
        {"503 with seconds", HttpResponse("503 Service Unavailable", "Retry-After: 0\r\nContent-Length: 0\r\n"),
         "the server answered HTTP 503 Service Unavailable and asked to wait 0 seconds"},
        {"429 with a date already past",
         HttpResponse("429 Too Many Requests", "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nRetry-After: Sun, 06 Nov 1994 "
                                               "08:49:30 GMT\r\nContent-Length: 0\r\n"),
         "HTTP 429 Too Many Requests and asked to wait 0 seconds"},
        {"408 without a wait", HttpResponse("408 Request Timeout", "Content-Length: 0\r\n"),
         "the server answered HTTP 408 Request Timeout: asking again in 1 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server;
        const std::string content = TestBytes(5000, 3);
        server.Enqueue(Script().Send(c.answer));
        server.Enqueue(Script().Send(c.answer));
        server.Enqueue(Script().Send(test::HttpOk(content)));
        test::TempFolder folder;
        std::string notices;
        ClsMultiConnection d;
        RequestOptions options;
        // Shortens the client's own first wait, which matters for the 408 since it names none. The
        // notice still speaks of 1 seconds.
        options.firstRetryMilliseconds = 1;
        options.notice = [&](const std::string& text) { notices += text + "\n"; };
        d.SetOptions(options);
        d.Download(server.Url("/later.bin"), folder.path());
        ASSERT_TRUE(Finish(d));
        ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
        // Two refusals and the answer that delivered the file.
        EXPECT_EQ(server.Requests().size(), 3u);
        d.CloseFile();
        EXPECT_EQ(folder.Read("later.bin"), content);
        EXPECT_NE(notices.find(c.notice), std::string::npos) << notices;
    }
}

TEST(ServerLimits, AskingAgainEndsWithinItsBudget) {
    struct Case {
        const char* name;
        std::string answer;
        // All requests the server may see, the first included: six for a server that is always
        // busy are one try and five repeats. A wait of 3600 seconds is not begun, so that row ends
        // after one request, as does the 404, which is not a status to wait for.
        std::size_t requests;
        std::int32_t number;
        const char* text;
    } cases[] = {
        {"always busy", HttpResponse("503 Busy", "Retry-After: 0\r\nContent-Length: 0\r\n"), 6, 503, "HTTP 503 Busy"},
        {"a wait longer than the budget", HttpResponse("503 Busy", "Retry-After: 3600\r\nContent-Length: 0\r\n"), 1,
         503, "HTTP 503 Busy (the server asked to wait 3600 seconds)"},
        {"another refusal is the last word", HttpResponse("404 Not Found", "Content-Length: 0\r\n"), 1, 404,
         "HTTP 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server;
        // A handler instead of a queue, so the same answer is there however often the client asks.
        // It refers to the current row, and the server is stopped before the loop moves on.
        server.SetHandler([&](const std::string&) { return Script().Send(c.answer); });
        test::TempFolder folder;
        ClsMultiConnection d;
        RequestOptions options;
        options.firstRetryMilliseconds = 1;
        d.SetOptions(options);
        d.Download(server.Url("/busy.bin"), folder.path());
        ASSERT_TRUE(Finish(d));
        EXPECT_EQ(d.State(), StateError);
        EXPECT_EQ(server.Requests().size(), c.requests);
        EXPECT_EQ(d.LastErrorNumber(), c.number);
        // The whole text is compared: the wait is mentioned only in the row where it was the
        // reason to give up.
        EXPECT_EQ(d.LastErrorDescription(), c.text);
        // A download that failed before any byte of the file came leaves nothing behind in the
        // folder.
        EXPECT_EQ(folder.List(), "");
        server.Stop();
    }
}

TEST(ServerLimits, OneConnectionMoreThanThoseThatWorkIsTriedAgainAfterAWait) {
    // Beside the first connection's whole file, three ranges at a time until
    // six were turned away. Four work then (the first one goes on with
    // ranges once its own is done), and the server takes a fifth: the one
    // tried again after the wait works, and no more than five ranges are
    // ever asked at once after the first nine were tried.
    const std::string content = TestBytes(kSize, 9);
    ScriptedHttpServer server;
    // open counts the ranges being answered; mostOpen is its highest value seen once six were
    // refused; servedAsFifth counts ranges accepted while four others were running.
    std::atomic<int> open{0}, refused{0}, mostOpen{0}, servedAsFifth{0};
    // The slow pace gives the client time to try again: 400000 bytes in pieces of 2048 are 196
    // pieces, about 2 seconds at 10 ms each.
    const auto whole = ScriptedHttpServer::RangeFile(content, 2048, 10ms);
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = -1;
        // The request for the whole file is not counted, so the limits below apply to ranges
        // alone.
        if (!test::ParseRangeRequest(request, &start, &end)) return whole(request);
        const int now = ++open;
        const bool lifted = refused.load() >= 6;
        if (lifted) {
            int most = mostOpen.load();
            // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends
            // as soon as this thread has stored its count or another has stored one at least as
            // high.
            while (now > most && !mostOpen.compare_exchange_weak(most, now)) {
            }
        }
        // With four open, this one included, it is refused while fewer than six have been turned
        // away and served afterwards. A sixth range would be refused even then and would spoil the
        // count of six expected below.
        if (now > (lifted ? 5 : 3)) {
            --open;
            ++refused;
            return Script().Send(HttpResponse("503 Service Unavailable", "Content-Length: 0\r\nConnection: close\r\n"));
        }
        // Reached with 5 only after the limit was lifted, since until then anything above 3 has
        // already been refused.
        if (now == 5) ++servedAsFifth;
        if (end < 0 || end >= kSize) end = kSize - 1;
        const std::string answer = HttpPartial(content, start, end, "Connection: close\r\n");
        return Script()
            .SendInPieces(answer, 2048, 10ms)
            .WaitFor([&] {
                --open;
                return true;
            })
            .Close();
    });
    // Declared after everything the handler captures, so it is destroyed first and stops the
    // server while those variables still exist, also when an ASSERT leaves the test early.
    const test::StopsAtScopeEnd stop(server);
    test::TempFolder folder;
    ClsMultiConnection d;
    RequestOptions options;
    // Brings the next try for one more connection forward, so that it falls within the roughly two
    // seconds of the transfer.
    options.serverProbeMilliseconds = 50;
    options.endGame = false;  // a loser closed under its answer would stay counted as open
    d.SetOptions(options);
    d.SetNumOfConnections(10);
    d.Download(server.Url("/probed.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }, 60s));
    ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
    d.CloseFile();
    EXPECT_TRUE(folder.Read("probed.bin") == content);
    // The connection tried again was taken, so nothing was added to the first six refusals.
    EXPECT_EQ(refused.load(), 6);
    EXPECT_GE(servedAsFifth.load(), 1);
    EXPECT_LE(mostOpen.load(), 5);
}

TEST(ServerLimits, TheWaitTheServerAskedForIsShownWhileItLasts) {
    ScriptedHttpServer server;
    const std::string content = TestBytes(5000, 4);
    server.Enqueue(Script().Send(HttpResponse("503 Busy", "Retry-After: 1\r\nContent-Length: 0\r\n")));
    server.Enqueue(Script().Send(test::HttpOk(content)));
    test::TempFolder folder;
    ClsMultiConnection d;
    EXPECT_EQ(d.ServerWaitSeconds(), 0);
    d.Download(server.Url("/wait.bin"), folder.path());
    // Also ends when the download does, so a wait that never shows fails at the next check instead
    // of using up the time limit.
    ASSERT_TRUE(RunUntil([&] { return d.ServerWaitSeconds() > 0 || Ended(d.State()); }));
    // With one second asked for, the value can only be 1 while the wait lasts.
    EXPECT_EQ(d.ServerWaitSeconds(), 1);
    ASSERT_TRUE(Finish(d));
    ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
    // Back to 0 once the wait is over, so a finished download does not go on showing it.
    EXPECT_EQ(d.ServerWaitSeconds(), 0);
    d.CloseFile();
}
