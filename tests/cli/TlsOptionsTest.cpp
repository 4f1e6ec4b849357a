// parvelio-get's --cacert, -k and --noproxy against a TLS server of the tests,
// and the exit statuses of a refused certificate and of a proxy that is gone
// or whose name does not resolve (9, the proxy's, not 3, the server's).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "cli/ExitCodes.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

namespace cli {

using namespace std::chrono_literals;
using test::Script;

namespace {

TEST(TlsOptions, TrustInsecureAndNoProxyOnTheCommandLine) {
    ASSERT_FALSE(test::TestCaFolder().empty()) << "openssl could not make the test CA";
    test::TlsTestServer server("good", [](const std::string&) {
        return test::TlsTestServer::Answer{test::HttpOk("tls body"), true};
    });
    int gonePort = 0;
    {
        test::ScriptedHttpServer gone;
        gonePort = gone.port();
    }
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/o.bin";
    const std::string goneProxy = "127.0.0.1:" + std::to_string(gonePort);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string proxy;  // https_proxy; empty: unset
        int status;
        const char* inError;  // "" for nothing in particular
    } cases[] = {
        {"untrusted", {}, "", kExitTls, "certificate"},
        {"--cacert", {"--cacert", test::TestCaFile("ca.pem")}, "", kExitComplete, ""},
        {"-k", {"-k"}, "", kExitComplete, "warning"},
        {"a proxy that is gone", {"--cacert", test::TestCaFile("ca.pem")}, goneProxy, kExitProxy, "proxy"},
        {"a proxy name that does not resolve", {"-k"}, "http://nothing.invalid:3128", kExitProxy, "proxy"},
        {"--noproxy past it", {"--cacert", test::TestCaFile("ca.pem"), "--noproxy", "localhost"}, goneProxy,
         kExitComplete, ""},
    };
    unsetenv("SSL_CERT_FILE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.proxy.empty()) {
            setenv("https_proxy", c.proxy.c_str(), 1);
        } else {
            unsetenv("https_proxy");
        }
        test::TempFolder folder;
        std::vector<std::string> args = {"-q", "-n", "1", "-d", folder.path() + "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(url);
        const ChildResult result = RunChild(PARVELIO_GET, args, folder.path(), 30s);
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        EXPECT_NE(result.err.find(c.inError), std::string::npos) << result.err;
        EXPECT_EQ(folder.Exists("out/o.bin"), c.status == kExitComplete);
        if (c.status == kExitComplete) {
            EXPECT_EQ(folder.Read("out/o.bin"), "tls body");
        }
    }
    unsetenv("https_proxy");
}

// A proxy that opens the tunnel and then talks plain HTTP itself: what comes
// through is no TLS server, whether it speaks first or after our hello.
TEST(TlsOptions, PlainTextThroughAnOpenTunnelIsATlsFailure) {
    struct Case {
        const char* name;
        Script script;
    } cases[] = {
        {"with the tunnel's answer",
         Script().Send("HTTP/1.1 200 Connection established\r\n\r\n" + test::HttpOk("plain")).WaitForClient()},
        {"after it",
         Script().Send("HTTP/1.1 200 Connection established\r\n\r\n").Pause(100ms).Send(test::HttpOk("plain")).WaitForClient()},
        {"then closing",
         Script().Send("HTTP/1.1 200 Connection established\r\n\r\n").Pause(100ms).Send(test::HttpOk("plain")).Close()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedHttpServer proxy;
        proxy.Enqueue(c.script);
        setenv("https_proxy", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
        test::TempFolder folder;
        const ChildResult result =
            RunChild(PARVELIO_GET, {"-q", "-n", "1", "-d", folder.path(), "https://127.0.0.1:1/t.bin"}, folder.path(), 30s);
        EXPECT_EQ(result.exitCode, kExitTls) << result.err;
        // Said at once, not after a wait for a TLS server that never speaks.
        if (std::string(c.name) == "with the tunnel's answer") {
            EXPECT_NE(result.err.find("bytes came before the handshake began"), std::string::npos) << result.err;
        }
        EXPECT_EQ(folder.List(), "");
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_TRUE(proxy.Requests()[0].starts_with("CONNECT 127.0.0.1:1 HTTP/1.1\r\n")) << proxy.Requests()[0];
    }
    unsetenv("https_proxy");
}

}  // namespace

}  // namespace cli
