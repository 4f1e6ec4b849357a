// Whole downloads whose connections hand work over, against the scripted
// server: a connection that finishes takes the upper half of a slow range.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/ClsMultiConnection.h"
#include "engine/ControlFile.h"
#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "engine/HandOver.h"
#include "engine/RangeTiling.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::HttpResponse;
using test::Script;
using test::ScriptedHttpServer;
using test::TestBytes;

namespace {

constexpr std::int64_t kSize = 400000;
// The slow first range of two has kSize / 2 - 20000 = 180000 bytes left
// when it is cut, and keeps at least a twentieth of them: the taken part,
// 171000 bytes at most, is below this and never cut again, however the
// connections' speeds turn out.
constexpr std::int64_t kCutOnce = 175000;

class RangeHandOverTest : public ::testing::Test {
protected:
    void SetUp() override { download.SetOptions(HandOverRule(kCutOnce, 0.0)); }

    static RequestOptions HandOverRule(std::int64_t minimumBytes, double seconds) {
        RequestOptions options;
        options.handOverMinimum = minimumBytes;
        options.handOverSeconds = seconds;
        // Hand-overs alone: what each connection shows is the range it took.
        options.endGame = false;
        return options;
    }

    bool Finish() { return RunUntilEnded(download); }

    // The start of the first ranged request that begins inside (from, to), or -1.
    std::int64_t RequestedFrom(std::int64_t from, std::int64_t to) const {
        for (const auto& r : server.Requests()) {
            std::int64_t start = 0, end = 0;
            if (test::ParseRangeRequest(r, &start, &end) && start > from && start < to) return start;
        }
        return -1;
    }

    // How many ranged requests begin inside (from, to).
    int RequestsFrom(std::int64_t from, std::int64_t to) const {
        int n = 0;
        for (const auto& r : server.Requests()) {
            std::int64_t start = 0, end = 0;
            if (test::ParseRangeRequest(r, &start, &end) && start > from && start < to) ++n;
        }
        return n;
    }

    // The header of the answer to the unranged first request, and the
    // file's first bytes.
    Script WholeFileHead(std::size_t bytes = 20000) const {
        return Script().Send(HttpResponse(
            "200 OK", "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(kSize) + "\r\n",
            content.substr(0, bytes)));
    }
    // The answer to a request the test does not expect.
    static Script Unexpected() { return Script().Send(HttpResponse("500 Unexpected", "Content-Length: 0\r\n")); }

    // A response to the first connection's unranged request: the header and
    // the first 20000 bytes, then nothing until hand-overs have asked for
    // cuts parts of its range, then the rest up to the first cut and other
    // bytes beyond it, which must never reach the file.
    Script SlowWholeFile(std::int64_t rangeEnd, int cuts = 1) {
        return WholeFileHead()
            .WaitFor([this, rangeEnd, cuts] { return RequestsFrom(20000, rangeEnd) >= cuts; })
            .SendMade([this, rangeEnd] {
                const auto cut = static_cast<std::size_t>(RequestedFrom(20000, rangeEnd));
                return content.substr(20000, cut - 20000) + TestBytes(static_cast<std::size_t>(kSize) - cut, 99);
            })
            .Close();
    }

    // The download's first request (the one without a range) gets
    // SlowWholeFile(rangeEnd, cuts); every other request goes to rest.
    ScriptedHttpServer::Handler SlowFirstThen(std::int64_t rangeEnd, ScriptedHttpServer::Handler rest, int cuts = 1) {
        auto firsts = std::make_shared<std::atomic<int>>(0);
        return [this, firsts, rangeEnd, cuts, rest = std::move(rest)](const std::string& request) {
            std::int64_t start = 0, end = 0;
            if (!test::ParseRangeRequest(request, &start, &end) && (*firsts)++ == 0) return SlowWholeFile(rangeEnd, cuts);
            return rest(request);
        };
    }

    // A 206 for a ranged request (or a 500 for another unranged one), then
    // the connection stays for the next request.
    Script KeptRange(const std::string& request) const {
        std::int64_t start = 0, end = 0;
        if (!test::ParseRangeRequest(request, &start, &end))
            return Unexpected();
        return Script().Send(test::HttpPartial(content, start, std::min(end, kSize - 1))).NextRequest();
    }

    void ExpectRangesTileTheFile() const { enginetest::ExpectRangesTileTheFile(download, kSize); }

    const std::string content = TestBytes(kSize, 31);
    ScriptedHttpServer server;
    test::TempFolder folder;
    ClsMultiConnection download;
};

}  // namespace

TEST_F(RangeHandOverTest, AFinishedConnectionTakesTheUpperPartOfASlowRange) {
    server.SetHandler(SlowFirstThen(kSize / 2, ScriptedHttpServer::RangeFile(content, 16384)));
    download.SetNumOfConnections(2);
    download.Download(server.Url("/slow.bin"), folder.path());
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    ASSERT_GE(download.HandOvers(), 1);
    EXPECT_EQ(download.Percentage(), 100);
    const std::int64_t cut = RequestedFrom(20000, kSize / 2);
    ASSERT_GT(cut, 20000);
    // The second connection, done with its own range, shows the one it took.
    const CDownload& taker = *download.CollDownload()[1];
    EXPECT_EQ(taker.BitesRangeEnd(), kSize / 2);
    EXPECT_LE(download.CollDownload()[0]->BitesRangeEnd(), cut);
    ASSERT_FALSE(download.DoneRanges().empty());
    EXPECT_EQ(download.DoneRanges().back().end, kSize);
    ExpectRangesTileTheFile();
    download.CloseFile();
    EXPECT_EQ(folder.Read("slow.bin"), content);
}

TEST_F(RangeHandOverTest, TheTakenPartGoesOnTheKeptConnectionWhenTheServerKeepsIt) {
    // The second connection's range is answered and the connection kept for
    // the next request, which must then come on it.
    server.SetHandler(SlowFirstThen(kSize / 2, [this](const std::string& request) { return KeptRange(request); }));
    download.SetNumOfConnections(2);
    download.Download(server.Url("/kept.bin"), folder.path());
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    ASSERT_GE(download.HandOvers(), 1);
    // A taken part came on the second connection, kept after its range.
    EXPECT_LT(server.Connections(), static_cast<int>(server.Requests().size()));
    ExpectRangesTileTheFile();
    download.CloseFile();
    EXPECT_EQ(folder.Read("kept.bin"), content);
}

namespace {

// Two connections walking in pieces of 16 KiB, the first one's answer slow
// until a part of its range is taken; the taken part (below the minimum) is
// never cut again once its first piece is asked.
RequestOptions AheadRule() {
    RequestOptions options;
    options.handOverMinimum = 160000;
    options.handOverSeconds = 0;
    options.endGame = false;
    options.pieces.seconds = 0;
    options.pieces.minimum = 16 * 1024;
    options.pieces.unknownSpeed = 16 * 1024;
    return options;
}

// The request for the last piece of the second share.
bool LastOfTheSecondShare(std::int64_t start, std::int64_t end) { return start >= kSize / 2 && end == kSize - 1; }

}  // namespace

TEST_F(RangeHandOverTest, TheTakenPartIsAskedOnTheKeptConnectionBeforeTheLastPieceEnds) {
    download.SetOptions(AheadRule());
    // The second share's last piece stops halfway until a next request has
    // come on its connection.
    server.SetHandler(SlowFirstThen(kSize / 2, [this](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (!test::ParseRangeRequest(request, &start, &end) || !LastOfTheSecondShare(start, end))
            return KeptRange(request);
        const std::string partial = test::HttpPartial(content, start, end);
        const std::size_t half = partial.size() - static_cast<std::size_t>(end - start + 1) / 2;
        return Script().Send(partial.substr(0, half)).WaitForNextRequest().Send(partial.substr(half)).NextRequest();
    }));
    const test::StopsAtScopeEnd stop(server);
    download.SetNumOfConnections(2);
    download.Download(server.Url("/ahead-take.bin"), folder.path());
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_EQ(download.HandOvers(), 1);
    EXPECT_EQ(server.EarlyRequests(), 1);
    // The first connection's and the second's: the taken part came on the
    // second, its first piece's request next after the last piece's.
    EXPECT_EQ(server.Connections(), 2);
    const std::vector<std::string> requests = server.Requests();
    const auto last = std::find_if(requests.begin(), requests.end(), [](const std::string& r) {
        std::int64_t start = 0, end = 0;
        return test::ParseRangeRequest(r, &start, &end) && LastOfTheSecondShare(start, end);
    });
    ASSERT_NE(last, requests.end());
    ASSERT_NE(last + 1, requests.end());
    std::int64_t start = 0, end = 0;
    ASSERT_TRUE(test::ParseRangeRequest(*(last + 1), &start, &end)) << *(last + 1);
    EXPECT_EQ(start, RequestedFrom(20000, kSize / 2));
    EXPECT_EQ(download.CollDownload()[1]->BitesRangeEnd(), kSize / 2);
    ExpectRangesTileTheFile();
    download.CloseFile();
    EXPECT_EQ(folder.Read("ahead-take.bin"), content);
}

TEST_F(RangeHandOverTest, AConnectionLostWithATakenPartAskedAheadStillEndsWithTheWholeFile) {
    const struct {
        const char* name;
        bool wholeAnswer;  // the last piece's answer ends before the drop
        bool reset;
    } cases[] = {
        {"reset halfway through the last piece", false, true},
        {"closed halfway through the last piece", false, false},
        {"closed instead of the taken part's answer", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer s;
        test::TempFolder f;
        ClsMultiConnection d;
        d.SetOptions(AheadRule());
        std::atomic<int> firsts{0};
        std::atomic<int> lastPieces{0};
        const test::StopsAtScopeEnd stop(s);  // before the locals its handler uses go
        s.SetHandler([&](const std::string& request) {
            std::int64_t start = 0, end = 0;
            if (!test::ParseRangeRequest(request, &start, &end)) {
                if (firsts++ > 0) return Unexpected();
                return WholeFileHead()
                    .WaitFor([&] { return lastPieces.load() > 0 && s.EarlyRequests() > 0; })
                    .Send(content.substr(20000))
                    .Close();
            }
            const std::string partial = test::HttpPartial(content, start, std::min(end, kSize - 1));
            if (!LastOfTheSecondShare(start, end) || lastPieces++ > 0) return Script().Send(partial).NextRequest();
            const std::size_t sent = c.wholeAnswer ? partial.size() : partial.size() - (partial.size() - 200) / 2;
            Script drop;
            drop.Send(partial.substr(0, sent)).WaitForNextRequest();
            if (c.reset) {
                drop.Reset();
            } else {
                drop.Close();
            }
            return drop;
        });
        d.SetNumOfConnections(2);
        d.Download(s.Url("/lost.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }, 30s));
        ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
        EXPECT_EQ(s.EarlyRequests(), 1);
        enginetest::ExpectRangesTileTheFile(d, kSize);
        d.CloseFile();
        EXPECT_TRUE(f.Read("lost.bin") == content);
    }
}

TEST_F(RangeHandOverTest, ARequestLongWithoutItsAnswerGivesItsRangeToAnIdleWarmConnection) {
    // The middle share's request is never answered, as when its handshake
    // is lost; the last share's connection, kept, takes it all.
    const auto file = ScriptedHttpServer::RangeFile(content, 16384);
    std::atomic<bool> answeredNone{false};
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end) && start > 0 && start < kSize / 2 && !answeredNone.exchange(true))
            return Script().WaitForClient();
        Script s = file(request);
        s.NextRequest();
        return s;
    });
    const test::StopsAtScopeEnd stop(server);
    download.SetNumOfConnections(3);
    download.Download(server.Url("/unanswered.bin"), folder.path());
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    const CDownload& silent = *download.CollDownload()[1];
    EXPECT_EQ(silent.BitsDownload(), 0);
    EXPECT_EQ(silent.BitesRangeEnd(), silent.RangeFirst());
    EXPECT_EQ(download.CollDownload()[2]->BitesRangeEnd(), 2 * RangeSizeFor(kSize, 3));
    EXPECT_TRUE(RunUntil([&] { return server.ClientClosures() >= 1; }, 5s));
    enginetest::ExpectRangesTileTheFile(download, kSize, enginetest::EmptyRanges::MayStandAnywhere);
    download.CloseFile();
    EXPECT_EQ(folder.Read("unanswered.bin"), content);
}

TEST_F(RangeHandOverTest, AServerThatClosesItsConnectionsGetsTheTakenPartOnANewOne) {
    const struct {
        const char* name;
        std::string connectionField;
    } cases[] = {
        {"says so", "Connection: close\r\n"},
        {"closes without a word", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer s;
        test::TempFolder f;
        ClsMultiConnection d;
        d.SetOptions(HandOverRule(kSize / 4, 0.0));
        std::atomic<int> firsts{0};
        std::atomic<bool> taken{false};
        const test::StopsAtScopeEnd stop(s);  // before the locals its handler uses go
        s.SetHandler([&](const std::string& request) {
            std::int64_t start = 0, end = 0;
            if (!test::ParseRangeRequest(request, &start, &end)) {
                if (firsts++ > 0) return Unexpected();
                return WholeFileHead()
                    .WaitFor([&] { return taken.load(); })
                    .Send(content.substr(20000))
                    .Close();
            }
            if (start < kSize / 2) taken = true;
            return Script().Send(test::HttpPartial(content, start, std::min(end, kSize - 1), c.connectionField)).Close();
        });
        d.SetNumOfConnections(2);
        d.Download(s.Url("/closing.bin"), f.path());
        ASSERT_TRUE(RunUntil([&] { return d.State() == StateComplete || d.State() == StateError; }, 20s));
        ASSERT_EQ(d.State(), StateComplete) << d.LastErrorDescription();
        ASSERT_GE(d.HandOvers(), 1);
        // Every request on a connection of its own.
        EXPECT_EQ(s.Connections(), static_cast<int>(s.Requests().size()));
        d.CloseFile();
        EXPECT_EQ(f.Read("closing.bin"), content);
    }
}

TEST_F(RangeHandOverTest, PauseAndResumeInTheMiddleOfAHandOver) {
    auto file = ScriptedHttpServer::RangeFile(content, 16384);
    std::atomic<int> firsts{0};
    std::atomic<bool> paused{false};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (!test::ParseRangeRequest(request, &start, &end)) {
            if (firsts++ > 0) return Unexpected();
            return WholeFileHead().WaitForClient();
        }
        if (start > 20000 && start < kSize / 2 && !paused) {
            // The taken part: its first bytes, then held until the pause.
            return Script().Send(test::HttpPartial(content, start, std::min(end, kSize - 1), {}, 5000)).WaitForClient();
        }
        return file(request);
    });
    download.SetNumOfConnections(2);
    download.Download(server.Url("/paused.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] {
        return download.HandOvers() >= 1 && download.CollDownload()[1]->BitsDownload() == 5000 &&
               download.CollDownload()[0]->BitsDownload() == 20000;
    }));
    download.Pause();
    paused = true;
    EXPECT_EQ(download.State(), StatePaused);
    for (const auto& c : download.CollDownload()) EXPECT_EQ(c->State(), StatePaused);
    const int handOvers = download.HandOvers();
    RunFor(50ms);
    EXPECT_EQ(download.HandOvers(), handOvers);  // a paused download hands nothing over
    download.ResumeDownLoad();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    ExpectRangesTileTheFile();
    download.CloseFile();
    EXPECT_EQ(folder.Read("paused.bin"), content);
}

TEST_F(RangeHandOverTest, HandOversOneAfterAnotherStillWriteEveryByteOnce) {
    // Every range with a little left is cut: the connections keep taking
    // halves of halves, on kept connections, ranges in the middle with the
    // one byte of overlap to read past. The first range is held until it
    // has been cut twice: once its rest comes, the other connections may
    // all be done before any of them looks for work again.
    download.SetOptions(HandOverRule(1000, 0.0));
    server.SetHandler(SlowFirstThen(kSize / 3, [this](const std::string& request) { return KeptRange(request); }, 2));
    download.SetNumOfConnections(3);
    download.Download(server.Url("/halves.bin"), folder.path());
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_GE(download.HandOvers(), 2);
    EXPECT_EQ(download.CollDownload().size(), 3u);
    // Kept connections carried some of the taken parts.
    EXPECT_LT(server.Connections(), static_cast<int>(server.Requests().size()));
    ExpectRangesTileTheFile();
    download.CloseFile();
    EXPECT_EQ(folder.Read("halves.bin"), content);
}

TEST_F(RangeHandOverTest, TheControlFileAfterAHandOverContinuesWithOnlyTheMissingBytes) {
    // Nor is anything cut in the run that continues.
    RequestOptions options = HandOverRule(kCutOnce, 0.0);
    options.savePeriodMilliseconds = 50;
    auto file = ScriptedHttpServer::RangeFile(content, 16384);
    std::atomic<bool> held{true};
    std::atomic<int> firsts{0};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        const bool ranged = test::ParseRangeRequest(request, &start, &end);
        if (!held) return file(request);
        if (!ranged && firsts++ == 0)
            return WholeFileHead().WaitForClient();
        if (ranged && start > 20000 && start < kSize / 2) {
            return Script().Send(test::HttpPartial(content, start, std::min(end, kSize - 1), {}, 5000)).WaitForClient();
        }
        return file(request);
    });
    std::int64_t cut = 0;
    {
        ClsMultiConnection first;
        first.SetOptions(options);
        first.SetNumOfConnections(2);
        first.Download(server.Url("/cont.bin"), folder.path());
        ASSERT_TRUE(RunUntil([&] {
            return first.HandOvers() == 1 && first.CollDownload()[1]->BitsDownload() == 5000 &&
                   first.CollDownload()[0]->BitsDownload() == 20000;
        }));
        cut = first.CollDownload()[1]->RangeFirst();
        first.Pause();  // records where every range stands
        std::string why;
        const auto record = ParseControl(folder.Read("cont.bin" + std::string(kControlSuffix)), &why);
        ASSERT_TRUE(record.has_value()) << why;
        EXPECT_EQ(record->ranges, (std::vector<ControlRange>{{0, cut, 20000}, {cut, kSize / 2, 5000},
                                                             {kSize / 2, kSize, kSize / 2}}));
    }
    held = false;
    const std::size_t before = server.Requests().size();
    ClsMultiConnection again;
    again.SetOptions(options);
    again.SetNumOfConnections(2);
    again.Download(server.Url("/cont.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(again.State()); }, 20s));
    ASSERT_EQ(again.State(), StateComplete) << again.LastErrorDescription();
    std::vector<std::string> asked;
    const auto requests = server.Requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        std::int64_t start = 0, end = 0;
        ASSERT_TRUE(test::ParseRangeRequest(requests[i], &start, &end)) << requests[i];
        asked.push_back(std::to_string(start) + "-" + std::to_string(end));
    }
    std::sort(asked.begin(), asked.end());
    // This server names no version: each range asks again for the bytes it
    // already has (up to 64 KiB) before the missing ones.
    std::vector<std::string> missing = {"0-" + std::to_string(cut),
                                        std::to_string(cut) + "-" + std::to_string(kSize / 2)};
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(asked, missing);
    EXPECT_EQ(again.BitsDownload(), kSize);
    again.CloseFile();
    EXPECT_EQ(folder.List(), "cont.bin");
    EXPECT_EQ(folder.Read("cont.bin"), content);
}

TEST_F(RangeHandOverTest, ARangeThatSlowsDownAfterTheOthersFinishedIsStillShared) {
    // When the second connection finishes, the first one has been fast and
    // has little left; then it stops, and the finished connection, looking
    // again while it waits, takes part of what is left.
    download.SetOptions(HandOverRule(10000, 0.2));
    auto file = ScriptedHttpServer::RangeFile(content, 16384);
    std::atomic<int> firsts{0};
    std::atomic<bool> taken{false};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end)) {
            if (start < kSize / 2) taken = true;
            return file(request);
        }
        if (firsts++ > 0) return Unexpected();
        return WholeFileHead(150000)
            .WaitFor([&] { return taken.load(); })
            .Send(content.substr(150000))
            .Close();
    });
    download.SetNumOfConnections(2);
    download.Download(server.Url("/slowed.bin"), folder.path());
    ASSERT_TRUE(Finish());
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_GE(download.HandOvers(), 1);
    ExpectRangesTileTheFile();
    download.CloseFile();
    EXPECT_EQ(folder.Read("slowed.bin"), content);
}

TEST(PieceWalk, AKeptConnectionWalksItsRangeInPiecesOnTheSameConnection) {
    const std::string content = TestBytes(kSize, 17);
    ScriptedHttpServer server;
    auto file = ScriptedHttpServer::RangeFile(content, 4096);
    server.SetHandler([&](const std::string& request) {
        Script s = file(request);
        s.NextRequest();
        return s;
    });
    const test::StopsAtScopeEnd stop(server);
    test::TempFolder folder;
    ClsMultiConnection download;
    RequestOptions options;
    options.pieces.seconds = 0;
    options.pieces.minimum = 16 * 1024;
    options.pieces.unknownSpeed = 16 * 1024;
    download.SetOptions(options);
    download.SetNumOfConnections(3);
    download.Download(server.Url("/pieces.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(download.State()); }, 20s));
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    download.CloseFile();
    EXPECT_TRUE(folder.Read("pieces.bin") == content);
    // The first connection asks for the file; each other one walks its range
    // piece by piece on the connection it opened, never past the last byte.
    EXPECT_EQ(server.Connections(), 3);
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    for (const std::string& r : server.Requests()) {
        std::int64_t start = 0, end = 0;
        if (!test::ParseRangeRequest(r, &start, &end)) continue;
        ASSERT_GE(end, start) << r;
        EXPECT_LT(end, kSize) << r;
        EXPECT_LE(end - start + 1, 16 * 1024 + 1) << r;
        asked.emplace_back(start, end);
    }
    EXPECT_GT(asked.size(), 2u * (kSize / 3) / (16 * 1024));
    // Each range's pieces follow one another without a gap or a byte twice,
    // but for the one byte a range reads past its end.
    std::sort(asked.begin(), asked.end());
    for (std::size_t i = 1; i < asked.size(); ++i) {
        const std::int64_t step = asked[i].first - asked[i - 1].second;
        EXPECT_TRUE(step == 1 || step == 0) << asked[i - 1].second << " then " << asked[i].first;
    }
    EXPECT_EQ(asked.back().second, kSize - 1);
}

namespace {

// A piece walk over two connections where each piece's answer stops halfway
// until the next piece's request has come on its connection (the file's
// last piece has no next one); answer makes the 206 of a range request.
struct AheadWalk {
    explicit AheadWalk(std::function<std::string(std::int64_t, std::int64_t)> answer) {
        server.SetHandler([this, answer = std::move(answer)](const std::string& request) {
            std::int64_t start = 0, end = 0;
            if (!test::ParseRangeRequest(request, &start, &end)) return ScriptedHttpServer::RangeFile(content)(request);
            const std::string partial = answer(start, end);
            const std::size_t half = partial.size() - static_cast<std::size_t>(end - start + 1) / 2;
            Script s;
            s.Send(partial.substr(0, half));
            if (end < kSize - 1) s.WaitForNextRequest();
            s.Send(partial.substr(half)).NextRequest();
            return s;
        });
        RequestOptions options;
        options.pieces.seconds = 0;
        options.pieces.minimum = 16 * 1024;
        options.pieces.unknownSpeed = 16 * 1024;
        download.SetOptions(options);
        download.SetNumOfConnections(2);
    }

    int PiecesBeforeTheLast() const {
        int n = 0;
        for (const std::string& r : server.Requests()) {
            std::int64_t start = 0, end = 0;
            if (test::ParseRangeRequest(r, &start, &end) && end < kSize - 1) ++n;
        }
        return n;
    }

    const std::string content = TestBytes(kSize, 23);
    ScriptedHttpServer server;
    const test::StopsAtScopeEnd stop{server};
    test::TempFolder folder;
    ClsMultiConnection download;
};

}  // namespace

TEST(PieceWalk, TheNextPieceIsAskedOnTheSameConnectionBeforeThisOneEnds) {
    AheadWalk walk([&walk](std::int64_t start, std::int64_t end) { return test::HttpPartial(walk.content, start, end); });
    walk.download.Download(walk.server.Url("/ahead.bin"), walk.folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(walk.download.State()); }, 60s));
    ASSERT_EQ(walk.download.State(), StateComplete) << walk.download.LastErrorDescription();
    walk.download.CloseFile();
    EXPECT_TRUE(walk.folder.Read("ahead.bin") == walk.content);
    EXPECT_EQ(walk.server.Connections(), 2);
    // Every piece but the file's last had its successor's request in while
    // its own answer was still coming.
    EXPECT_GT(walk.PiecesBeforeTheLast(), 5);
    EXPECT_EQ(walk.server.EarlyRequests(), walk.PiecesBeforeTheLast());
}

TEST(PieceWalk, APieceAskedAheadIsCheckedAsAnyRange) {
    // The second piece's answer is another range than asked for.
    std::atomic<int> pieces{0};
    AheadWalk walk([&](std::int64_t start, std::int64_t end) {
        if (pieces++ == 1) return test::HttpPartial(walk.content, start + 1, end + 1);
        return test::HttpPartial(walk.content, start, end);
    });
    walk.download.Download(walk.server.Url("/wrong.bin"), walk.folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(walk.download.State()); }, 60s));
    EXPECT_EQ(walk.download.State(), StateError);
    EXPECT_EQ(walk.download.LastErrorNumber(), ErrRangeRefused) << walk.download.LastErrorDescription();
    // Nothing of the wrong answer was written: the second connection stands
    // at the end of its first piece.
    const CDownload& second = *walk.download.CollDownload()[1];
    EXPECT_EQ(second.BitsDownload(), 16 * 1024);
}

TEST(PieceWalk, AHandOverTakesOnlyUnaskedPiecesOnWarmConnections) {
    // Three shares; the middle one's pieces come slowly, so the others take
    // from it once their own are done.
    const std::string content = TestBytes(kSize, 29);
    const std::int64_t slowFrom = kSize / 3;
    const std::int64_t slowTo = 2 * kSize / 3;
    ScriptedHttpServer server;
    const auto fast = ScriptedHttpServer::RangeFile(content, 16384);
    const auto slow = ScriptedHttpServer::RangeFile(content, 2048, 10ms);
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        const bool ranged = test::ParseRangeRequest(request, &start, &end);
        Script s = ranged && start >= slowFrom && start < slowTo ? slow(request) : fast(request);
        s.NextRequest();
        return s;
    });
    const test::StopsAtScopeEnd stop(server);
    test::TempFolder folder;
    ClsMultiConnection download;
    RequestOptions options;
    options.pieces.seconds = 0;
    options.pieces.minimum = 16 * 1024;
    options.pieces.unknownSpeed = 16 * 1024;
    options.handOverMinimum = 32 * 1024;
    options.handOverSeconds = 0;
    options.endGame = false;  // its bytes asked twice would look like cut answers
    download.SetOptions(options);
    download.SetNumOfConnections(3);
    download.Download(server.Url("/warm.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(download.State()); }, 60s));
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_GE(download.HandOvers(), 1);
    download.CloseFile();
    EXPECT_TRUE(folder.Read("warm.bin") == content);
    // No ranged answer was cut: a cut one's rest would have been asked again.
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    for (const std::string& r : server.Requests()) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(r, &start, &end)) asked.emplace_back(start, end);
    }
    std::sort(asked.begin(), asked.end());
    for (std::size_t i = 1; i < asked.size(); ++i)
        EXPECT_LE(asked[i].first, asked[i - 1].second + 1) << "a gap before " << asked[i].first;
    for (std::size_t i = 1; i < asked.size(); ++i)
        EXPECT_GE(asked[i].first, asked[i - 1].second) << asked[i - 1].first << "-" << asked[i - 1].second << " and "
                                                       << asked[i].first << "-" << asked[i].second;
    // The ranged connections took their work on the connections they had;
    // only the first one, whose answer was the whole file's, needed a new one.
    EXPECT_LE(server.Connections(), 4);
}

TEST(PieceWalk, APieceThatStallsHalfwayIsAskedAgainFromItsFirstMissingByteOnAWarmConnection) {
    // Three shares; the middle one's second piece sends half its bytes and
    // then nothing, its connection kept open, long before its stall timer
    // would end it: the last share's warm connection carries its rest.
    const std::string content = TestBytes(kSize, 31);
    ScriptedHttpServer server;
    const auto file = ScriptedHttpServer::RangeFile(content, 4096);
    std::atomic<int> secondShare{0};  // the middle share's requests
    std::atomic<std::int64_t> stalledFrom{-1}, stalledAt{-1};
    // The last share's last piece waits until the stalled half is written:
    // on a busy machine its connection could otherwise be idle while the
    // middle one still reads its first piece, and the end game would rightly
    // ask again from there instead.
    std::atomic<bool> halfWritten{false};
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end) && start >= kSize / 3 && start < 2 * kSize / 3 &&
            secondShare++ == 1) {
            const std::string partial = test::HttpPartial(content, start, end);
            const std::int64_t missing = (end - start + 1) / 2;
            stalledFrom = start;
            stalledAt = end + 1 - missing;
            return Script().Send(partial.substr(0, partial.size() - static_cast<std::size_t>(missing))).WaitForClient();
        }
        Script s;
        if (end == kSize - 1 && start > 2 * kSize / 3) s.WaitFor([&] { return halfWritten.load(); });
        s.Then(file(request));
        s.NextRequest();
        return s;
    });
    const test::StopsAtScopeEnd stop(server);
    test::TempFolder folder;
    ClsMultiConnection download;
    RequestOptions options;
    // Two pieces of a guessed size, then the rest of a share in one: the
    // second is asked ahead before the first's speed is known.
    options.pieces.seconds = 1;
    options.pieces.minimum = 16 * 1024;
    options.pieces.unknownSpeed = 16 * 1024;
    download.SetOptions(options);
    download.SetNumOfConnections(3);
    download.Download(server.Url("/stalled.bin"), folder.path());
    ASSERT_TRUE(RunUntil(
        [&] {
            for (const auto& c : download.CollDownload())
                if (c->FilePos() == stalledAt.load()) halfWritten = true;
            return Ended(download.State());
        },
        30s));
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_GE(download.EndGames(), 1);
    download.CloseFile();
    EXPECT_TRUE(folder.Read("stalled.bin") == content);
    enginetest::ExpectRangesTileTheFile(download, kSize);
    // The stalled piece's rest was asked for again from the first byte it
    // had not written; the half it had written was not.
    ASSERT_GT(stalledFrom.load(), kSize / 3);
    int fromStall = 0, fromPiece = 0;
    for (const std::string& r : server.Requests()) {
        std::int64_t start = 0, end = 0;
        if (!test::ParseRangeRequest(r, &start, &end)) continue;
        if (start == stalledAt.load()) ++fromStall;
        if (start == stalledFrom.load()) ++fromPiece;
        EXPECT_FALSE(start > stalledFrom.load() && start < stalledAt.load()) << start << "-" << end;
    }
    EXPECT_GE(fromStall, 1);
    EXPECT_EQ(fromPiece, 1);
}
