// The popup's view of a real download against the scripted server.
#include "popup/MultiConnectionDownload.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/ClsMultiConnection.h"
#include "engine/HandOver.h"
#include "platform/EventLoop.h"
#include "popup/MapCells.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

namespace popup {
namespace {

using namespace std::chrono_literals;
using test::ScriptedHttpServer;

// The 20 s limit turns a stalled download into a failed assertion and not a hung test.
bool RunUntil(const std::function<bool()>& done) {
    return platform::EventLoop::Instance().RunUntil(done, 20s);
}

// Builds a map from what the view reports. Connections are numbered from 1 and drawn in that
// order, so a later one paints over an earlier one where they overlap. A size text that is no
// number parses to 0, and the map then stays empty.
MapCells MapOf(const PopupDownload& download) {
    MapCells map;
    const std::int64_t size = ParseFileSize(download.FileSize());
    for (int n = 1; n <= download.ConnectionCount(); ++n) {
        const ConnectionSpan span = download.Connection(n);
        map.DrawConnectionSegment(span.BitesRangeStart, span.BitesRangeEnd, span.Percentage, size);
    }
    return map;
}

TEST(MultiConnectionDownload, ResumedRangesStillShowTheirWholeShare) {
    ScriptedHttpServer server;
    test::TempFolder folder;
    server.SetHandler(ScriptedHttpServer::RangeFile(test::TestBytes(400000, 5), 8192, 10ms));
    engine::ClsMultiConnection download;
    download.SetNumOfConnections(2);
    download.Download(server.Url("/map.bin"), folder.path());
    // The view is made once and asked again after the pause and at the end, so it has to report
    // the download's current state and not a copy from this moment.
    const MultiConnectionDownload view(download);
    // Both connections must be in the middle of their 200000 bytes before the pause, or there
    // would be nothing to resume. The count is tested first because the next conditions index the
    // second connection.
    ASSERT_TRUE(RunUntil([&] {
        return view.ConnectionCount() == 2 && download.CollDownload()[0]->BitsDownload() > 30000 &&
               download.CollDownload()[1]->BitsDownload() > 30000;
    }));
    EXPECT_EQ(view.FileSize(), "400000");
    EXPECT_EQ(view.Connection(2).BitesRangeStart, 200000);
    EXPECT_EQ(view.Connection(2).BitesRangeEnd, 400000);

    download.Pause();
    download.ResumeDownLoad();
    ASSERT_GT(download.CollDownload()[1]->BitesRangeStart(), 200000);  // asked from where it stopped
    // The engine's own start has moved on with the resume, but the view must still report the full
    // shares: 0 to 200000 for the first and 200000 to 400000 for the second.
    for (int n : {1, 2}) {
        const ConnectionSpan span = view.Connection(n);
        EXPECT_EQ(span.BitesRangeStart, 200000 * (n - 1));
        EXPECT_EQ(span.BitesRangeEnd, 200000 * n);
    }
    ASSERT_TRUE(RunUntil([&] { return download.State() == engine::StateComplete; }));
    const MapCells map = MapOf(view);
    // An assertion stops at the first wrong cell, where an expectation could print 720 failures.
    for (int cell = 0; cell < CellCount; ++cell) ASSERT_EQ(map[cell], MapTile::Done) << cell;
    download.CloseFile();
}

TEST(MultiConnectionDownload, ADownloadOfNoAnnouncedSizeShowsADoneMapOnceComplete) {
    ScriptedHttpServer server;
    test::TempFolder folder;
    server.SetHandler([](const std::string&) {
        test::Script s;
        // With no Content-Length, the end of the body is marked by the server closing the
        // connection.
        s.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'x')).Close();
        return s;
    });
    engine::ClsMultiConnection download;
    download.Download(server.Url("/flujo.txt"), folder.path());
    const MultiConnectionDownload view(download);
    ASSERT_TRUE(RunUntil([&] { return download.State() == engine::StateComplete; }));
    // No header gave this number; it is the count of bytes that arrived.
    EXPECT_EQ(view.FileSize(), "5000");
    const MapCells map = MapOf(view);
    for (int cell = 0; cell < CellCount; ++cell) ASSERT_EQ(map[cell], MapTile::Done) << cell;
    download.CloseFile();
}

TEST(MultiConnectionDownload, AfterAHandOverTheFinishedRangeStaysBlueBesideTheConnectionsNewRanges) {
    ScriptedHttpServer server;
    test::TempFolder folder;
    const std::string content = test::TestBytes(400000, 6);
    auto file = ScriptedHttpServer::RangeFile(content, 16384);
    // Set while one request is handled and polled by the script that is still serving another.
    std::atomic<bool> taken{false};
    const test::StopsAtScopeEnd stop(server);  // before the locals its handler uses go
    server.SetHandler([&](const std::string& request) {
        std::int64_t start = 0, end = 0;
        if (test::ParseRangeRequest(request, &start, &end)) {
            // The second connection's own share begins at 200000, so a range starting lower shows
            // that part of the first share was handed over.
            if (start < 200000) taken = true;
            return file(request);
        }
        // The first range stays slow until the other connection took part of it.
        return test::Script()
            .Send("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 400000\r\n\r\n" +
                  content.substr(0, 20000))
            .WaitFor([&] { return taken.load(); })
            .Send(content.substr(20000))
            .Close();
    });
    engine::ClsMultiConnection download;
    engine::RequestOptions options;
    // While the first connection waits after 20000 bytes, up to 180000 of its share are missing,
    // which is above this minimum.
    options.handOverMinimum = 100000;
    options.handOverSeconds = 0.0;
    download.SetOptions(options);
    download.SetNumOfConnections(2);
    download.Download(server.Url("/map.bin"), folder.path());
    const MultiConnectionDownload view(download);
    ASSERT_TRUE(RunUntil([&] { return download.State() == engine::StateComplete; }));
    ASSERT_GE(download.HandOvers(), 1);
    // The finished ranges, then both connections.
    const int done = static_cast<int>(download.DoneRanges().size());
    ASSERT_GE(done, 1);
    // The view lists finished ranges first and the two connections after them. So number done is
    // the last finished range, and done + 1 and done + 2 are the connections.
    ASSERT_EQ(view.ConnectionCount(), done + 2);
    // This range ends with the file: it is the second half, completed before the hand-over and
    // kept as an entry of its own.
    EXPECT_EQ(view.Connection(done).BitesRangeEnd, 400000);
    EXPECT_EQ(view.Connection(done).Percentage, 100);
    const MapCells map = MapOf(view);
    for (int cell = 0; cell < CellCount; ++cell) ASSERT_EQ(map[cell], MapTile::Done) << cell;
    download.CloseFile();
}

}  // namespace
}  // namespace popup
