// TLS bodies decrypted on the worker threads while the download is paused,
// resumed or cancelled, or its connections released: whatever a worker held
// then, the file ends whole or is gone, and nothing reaches a connection
// after it was released (these also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/ClsMultiConnection.h"
#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "sockets/TlsWorkerPool.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
using test::TlsTestServer;

namespace {

bool Final(const ClsMultiConnection& d) {
    const auto s = d.State();
    return s == StateComplete || s == StateError || s == StateCancelled;
}

class TlsWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
        options.caFile = test::TestCaFile("ca.pem");
        options.tlsWorkersFrom = 1;
        server.ServeConcurrently();
    }
    std::string Url() const { return "https://localhost:" + std::to_string(server.port()) + "/big.bin"; }

    const std::string content = test::TestBytes(24 * 1024 * 1024, 17);
    TlsTestServer server{"good", TlsTestServer::RangesOf(content)};
    RequestOptions options;
    test::TempFolder folder;
};

}  // namespace

// Paused once bytes flow, at 1, 3 and 5 connections, then resumed: nothing
// moves while paused, and the file ends whole.
TEST_F(TlsWorkersTest, APauseWhileBodiesAreDecryptedGoesOnToTheSameBytes) {
    for (const int connections : {1, 3, 5}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        test::TempFolder into;
        ClsMultiConnection download;
        download.SetOptions(options);
        download.SetNumOfConnections(connections);
        download.Download(Url(), into.path());
        // Paused once every connection receives its body (one still connecting would go on).
        const auto receiving = [&] {
            if (static_cast<int>(download.CollDownload().size()) < connections) return false;
            for (const auto& c : download.CollDownload()) {
                if (c->State() != StateDownloading || c->BitsDownload() == 0) return false;
            }
            return true;
        };
        ASSERT_TRUE(RunUntil([&] { return receiving() || Final(download); }, 60s));
        if (!Final(download)) {
            download.Pause();
            ASSERT_EQ(download.State(), StatePaused);
            const std::int64_t bits = download.BitsDownload();
            RunFor(50ms);
            EXPECT_EQ(download.BitsDownload(), bits);  // a worker's bytes in flight are not counted, nor written
            download.ResumeDownLoad();
        }
        ASSERT_TRUE(RunUntil([&] { return Final(download); }, 120s));
        ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
        download.CloseFile();
        EXPECT_TRUE(into.Read("big.bin") == content) << "the bytes differ";
    }
}

// Cancelled, or released, while bodies are decrypted: the partial file goes
// (cancel) or stays as far as it was written (release), and once the last
// download using them is gone the workers are ended.
TEST_F(TlsWorkersTest, ACancelOrAReleaseWhileBodiesAreDecryptedEndsCleanly) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "released");
        test::TempFolder into;
        auto download = std::make_unique<ClsMultiConnection>();
        download->SetOptions(options);
        download->SetNumOfConnections(3);
        download->Download(Url(), into.path());
        ASSERT_TRUE(RunUntil([&] { return download->BitsDownload() > 2 * 1024 * 1024 || Final(*download); }, 60s));
        if (cancel) {
            download->Cancel();
            EXPECT_EQ(download->State(), StateCancelled);
            EXPECT_FALSE(into.Exists("big.bin"));
        }
        download.reset();
        RunFor(50ms);  // whatever a worker posted meanwhile finds nobody
        EXPECT_EQ(sockets::TlsWorkerPool::Instance().Threads(), 0u);
    }
}

// By default a lone connection decrypts on the loop thread, where it is
// faster, and several share the workers; the file is whole either way.
TEST_F(TlsWorkersTest, ByDefaultALoneConnectionStaysOnTheLoopThreadAndSeveralUseTheWorkers) {
    options.tlsWorkersFrom = RequestOptions{}.tlsWorkersFrom;
    for (const int connections : {1, 3}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        test::TempFolder into;
        ClsMultiConnection download;
        download.SetOptions(options);
        download.SetNumOfConnections(connections);
        download.Download(Url(), into.path());
        std::size_t threads = 0;
        ASSERT_TRUE(RunUntil(
            [&] {
                threads = std::max(threads, sockets::TlsWorkerPool::Instance().Threads());
                return Final(download);
            },
            120s));
        ASSERT_EQ(download.State(), StateComplete) << download.LastErrorDescription();
        download.CloseFile();
        EXPECT_TRUE(into.Read("big.bin") == content) << "the bytes differ";
        if (connections == 1) {
            EXPECT_EQ(threads, 0u);
        } else {
            EXPECT_GT(threads, 0u);
        }
    }
}

// Two downloads at once, five connections each: more connections than the
// buffers the passes share. One is held back by a rate limit, so its
// connections keep what was decrypted for them while they wait for their
// budget; the other is not held up by that, and both files end whole.
TEST_F(TlsWorkersTest, TwoDownloadsShareTheBuffersAndALimitedOneDoesNotHoldUpTheOther) {
    test::TempFolder slowInto, fastInto;
    RequestOptions limited = options;
    limited.limitRate = 4 * 1024 * 1024;
    ClsMultiConnection slow, fast;
    slow.SetOptions(limited);
    fast.SetOptions(options);
    slow.SetNumOfConnections(5);
    fast.SetNumOfConnections(5);
    slow.Download(Url(), slowInto.path());
    ASSERT_TRUE(RunUntil([&] { return slow.BitsDownload() > 1024 * 1024 || Final(slow); }, 60s));
    fast.Download(Url(), fastInto.path());
    // At 4 MiB/s the limited one needs about six seconds for its 24 MiB.
    ASSERT_TRUE(RunUntil([&] { return Final(fast); }, 60s));
    ASSERT_EQ(fast.State(), StateComplete) << fast.LastErrorDescription();
    EXPECT_FALSE(Final(slow)) << "the limited download was not held back";
    ASSERT_TRUE(RunUntil([&] { return Final(slow); }, 120s));
    ASSERT_EQ(slow.State(), StateComplete) << slow.LastErrorDescription();
    slow.CloseFile();
    fast.CloseFile();
    EXPECT_TRUE(slowInto.Read("big.bin") == content) << "the limited download's bytes differ";
    EXPECT_TRUE(fastInto.Read("big.bin") == content) << "the other download's bytes differ";
}
