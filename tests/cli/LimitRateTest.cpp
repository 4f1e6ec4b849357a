// --limit-rate where the body cannot be spliced: over TLS the socket holds
// its reads while the connection's budget is spent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "ChildProcess.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

using namespace std::chrono_literals;

namespace {

TEST(LimitRate, HoldsATlsBodyBackToo) {
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    const std::string body(1024 * 1024, 'z');
    test::TlsTestServer server("good", [&body](const std::string&) {
        return test::TlsTestServer::Answer{test::HttpOk(body), true};
    });
    unsetenv("https_proxy");
    test::TempFolder folder;
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/tls.bin";
    // 1 MiB at 512 KiB/s takes two seconds, less the fifth of a second the
    // budget starts with; the server's close comes while reads are held and
    // must not let the rest in at once. Only a lower bound is checked, which
    // a slow machine keeps.
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = RunChild(PARVELIO_GET, {"-q", "-n", "1", "--limit-rate", "512k", "--cacert",
                                                       test::TestCaFile("ca.pem"), "-d", folder.path() + "out", url},
                                        folder.path(), 30s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(folder.Read("out/tls.bin"), body);
}

}  // namespace
