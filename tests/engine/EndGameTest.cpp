// The end game against the scripted server: the last bytes of a stalled
// connection are asked again on an idle warm one; whichever finishes first
// wins, the other's connection is closed, and the counts and ranges are
// those of one copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/ClsMultiConnection.h"
#include "engine/EngineTestSupport.h"
#include "engine/RangeTiling.h"
#include "engine/RangeSplit.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::HttpPartial;
using test::Script;
using test::ScriptedHttpServer;
using test::TestBytes;

namespace {

constexpr std::int64_t kSize = 400000;

}  // namespace

TEST(EndGame, TheFirstToFinishTheLastBytesWinsAndTheOtherIsClosed) {
    // Three connections: the whole file's, a middle range that stalls after
    // a few bytes, and the last range, whose connection is kept and asks
    // the middle's rest again.
    for (const bool duplicateWins : {true, false}) {
        SCOPED_TRACE(duplicateWins ? "the duplicate wins" : "the owner wins");
        const std::string content = TestBytes(kSize, 41);
        const std::vector<ByteRange> shares = ExtraRanges(kSize, 3);
        ScriptedHttpServer server;
        std::atomic<bool> asked{false};  // the middle's rest was asked again
        const auto whole = ScriptedHttpServer::RangeFile(content);
        server.SetHandler([&](const std::string& request) {
            std::int64_t start = 0, end = 0;
            if (!test::ParseRangeRequest(request, &start, &end)) return whole(request);
            const std::string answer = HttpPartial(content, start, end);
            const std::size_t some = answer.size() - static_cast<std::size_t>(end - start + 1) + 20000;
            if (start == shares[0].start) {
                Script s;
                s.Send(answer.substr(0, some));
                if (duplicateWins) return s.WaitForClient();
                return s.WaitFor([&] { return asked.load(); }).Send(answer.substr(some)).NextRequest();
            }
            if (start == shares[1].start) return Script().Send(answer).NextRequest();
            asked = true;
            if (duplicateWins) return Script().Send(answer).NextRequest();
            return Script().Send(answer.substr(0, some / 2)).WaitForClient();
        });
        test::TempFolder folder;
        ClsMultiConnection download;
        download.SetNumOfConnections(3);
        download.Download(server.Url("/end.bin"), folder.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(download.State()); }, 30s));
        ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
        EXPECT_EQ(download.EndGames(), 1);
        ExpectRangesTileTheFile(download, kSize, EmptyRanges::MayStandAnywhere);
        const CDownload& owner = *download.CollDownload()[1];
        const CDownload& shadow = *download.CollDownload()[2];
        if (duplicateWins) {
            // The owner's range ends where the duplicate's bytes began.
            EXPECT_LT(owner.BitesRangeEnd(), shares[0].end);
            EXPECT_EQ(shadow.RangeFirst(), owner.BitesRangeEnd());
            EXPECT_EQ(shadow.BitesRangeEnd(), shares[0].end);
        } else {
            // The loser shows the range it had finished.
            EXPECT_EQ(owner.BitesRangeEnd(), shares[0].end);
            EXPECT_EQ(shadow.RangeFirst(), shares[1].start);
        }
        // The loser's connection was closed under its answer.
        ASSERT_TRUE(RunUntil([&] { return server.ClientClosures() == 1; }, 5s));
        download.CloseFile();
        EXPECT_TRUE(folder.Read("end.bin") == content);
        EXPECT_EQ(folder.List(), "end.bin");
        server.Stop();
    }
}

TEST(EndGame, AnOwnerThatStallsAfterAFastStartIsRacedWhileItStalls) {
    // The owner sends most of its range at once and then nothing for
    // seconds: its average since its request still says it is nearly done,
    // its last half second says it stands still.
    const std::string content = TestBytes(kSize, 43);
    const std::vector<ByteRange> shares = ExtraRanges(kSize, 3);
    ScriptedHttpServer server;
    const auto whole = ScriptedHttpServer::RangeFile(content);
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (!test::ParseRangeRequest(request, &start, &end)) return whole(request);
        const std::string answer = HttpPartial(content, start, end);
        if (start != shares[0].start) return Script().Send(answer).NextRequest();
        const std::size_t most = answer.size() - 12000;
        return Script().Send(answer.substr(0, most)).Pause(3s).Send(answer.substr(most)).WaitForClient();
    });
    test::TempFolder folder;
    ClsMultiConnection download;
    download.SetNumOfConnections(3);
    download.Download(server.Url("/stall.bin"), folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(download.State()); }, 30s));
    ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
    EXPECT_EQ(download.EndGames(), 1);
    // The racer's bytes won: the owner's range ends where they began.
    EXPECT_LT(download.CollDownload()[1]->BitesRangeEnd(), shares[0].end);
    ExpectRangesTileTheFile(download, kSize, EmptyRanges::MayStandAnywhere);
    download.CloseFile();
    EXPECT_TRUE(folder.Read("stall.bin") == content);
    server.Stop();
}
