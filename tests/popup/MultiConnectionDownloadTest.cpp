// The popup's view of a real download against the scripted server.
#include "popup/MultiConnectionDownload.h"

#include <gtest/gtest.h>

#include "engine/ClsMultiConnection.h"
#include "platform/EventLoop.h"
#include "popup/MapCells.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

namespace popup {
namespace {

using namespace std::chrono_literals;
using test::ScriptedHttpServer;

bool RunUntil(const std::function<bool()>& done) {
    return platform::EventLoop::Instance().RunUntil(done, 20s);
}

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
    const MultiConnectionDownload view(download);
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
    for (int n : {1, 2}) {
        const ConnectionSpan span = view.Connection(n);
        EXPECT_EQ(span.BitesRangeStart, 200000 * (n - 1));
        EXPECT_EQ(span.BitesRangeEnd, 200000 * n);
    }
    ASSERT_TRUE(RunUntil([&] { return download.State() == engine::StateComplete; }));
    const MapCells map = MapOf(view);
    for (int cell = 0; cell < CellCount; ++cell) ASSERT_EQ(map[cell], MapTile::Done) << cell;
    download.CloseFile();
}

TEST(MultiConnectionDownload, ADownloadOfNoAnnouncedSizeShowsADoneMapOnceComplete) {
    ScriptedHttpServer server;
    test::TempFolder folder;
    server.SetHandler([](const std::string&) {
        test::Script s;
        s.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'x')).Close();
        return s;
    });
    engine::ClsMultiConnection download;
    download.Download(server.Url("/flujo.txt"), folder.path());
    const MultiConnectionDownload view(download);
    ASSERT_TRUE(RunUntil([&] { return download.State() == engine::StateComplete; }));
    EXPECT_EQ(view.FileSize(), "5000");
    const MapCells map = MapOf(view);
    for (int cell = 0; cell < CellCount; ++cell) ASSERT_EQ(map[cell], MapTile::Done) << cell;
    download.CloseFile();
}

}  // namespace
}  // namespace popup
