// parvelio-get through a SOCKS5 server nobody here wrote: Debian's danted,
// started by the test on loopback with a configuration of its own, which
// only lets connections to loopback through.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PrivateDaemon.h"
#include "cli/ExitCodes.h"
#include "support/LoopbackSocket.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

namespace cli {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDanted = "/usr/sbin/danted";

// danted in the foreground on a free port of 127.0.0.1, stopped with the object.
class PrivateDanted {
public:
    // File names are appended directly to the folder, so it must end with a slash, as TempFolder's
    // path does.
    explicit PrivateDanted(const std::string& dir) : dir_(dir) {}
    // There is nothing to stop if Start was not called or brought up no process. Otherwise the
    // daemon is asked to end and given up to 10 seconds, while its folder still exists.
    ~PrivateDanted() {
        if (process_) {
            process_->Signal(SIGTERM);
            process_->Wait(10s);
        }
    }
    // The port is chosen first and handed to the callback, which writes it into the configuration
    // and then starts the daemon. The pid file's path is given both here and on the daemon's
    // command line, and the two must stay the same.
    bool Start() {
        std::vector<std::uint16_t> ports;
        process_ = StartOnFreeLoopbackPorts(
            1, dir_ + "danted.pid",
            [&](const std::vector<std::uint16_t>& chosen) {
                std::ofstream(dir_ + "danted.conf", std::ios::trunc)
                    << "logoutput: " << dir_ << "danted.log\n"
                    << "internal: 127.0.0.1 port = " << chosen[0] << "\nexternal: lo\n"
                    << "socksmethod: none\nclientmethod: none\n"
                    << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                    << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n"
                    << "socks pass { from: 127.0.0.0/8 to: ::1/128 command: connect }\n"
                    << "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n";
                return std::make_unique<ChildProcess>(
                    kDanted,
                    std::vector<std::string>{"-f", dir_ + "danted.conf", "-p", dir_ + "danted.pid", "-N", "1"}, dir_);
            },
            &ports);
        port_ = ports.at(0);
        return process_ != nullptr;
    }
    // The scheme decides who resolves the host name: the program for socks5, the proxy for
    // socks5h.
    std::string Url(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
    std::string Log() const { return test::ReadWholeFile(dir_ + "danted.log"); }

private:
    std::string dir_;
    // Stays 0 until Start has run, so Url is of use only after that.
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

TEST(DanteSocks, HttpAndHttpsThroughARealSocks5Server) {
    // Skips instead of failing, since the daemon is a separate package that a machine may lack.
    if (access(kDanted, X_OK) != 0) GTEST_SKIP() << "danted is not installed (scripts/deps.sh peers installs dante-server)";
    ASSERT_FALSE(test::TestCaFolder().empty());
    // Declared before the daemon, so it is removed after it: the configuration, log and pid file
    // stay in place while the process runs.
    test::TempFolder work;
    PrivateDanted danted(work.path());
    ASSERT_TRUE(danted.Start()) << danted.Log();
    test::ScriptedHttpServer origin;
    origin.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("through danted")); });
    // Its certificate has to be accepted for "localhost" with the test CA that each run gets
    // through --cacert.
    test::TlsTestServer secure("good", [](const std::string&) {
        return test::TlsTestServer::Answer{test::HttpOk("tls through danted"), true};
    });
    const test::RefusingPort refusingPort;
    const int closedPort = refusingPort.port();
    const std::string byName = "http://localhost:" + std::to_string(origin.port()) + "/d.bin";
    // socks5 takes the name's first address here, ::1 where /etc/hosts names
    // localhost for both: a server listens there too.
    test::ScriptedHttpServer origin6(test::ScriptedHttpServer::Family::Ipv6);
    origin6.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("through danted")); });
    const std::string hereByName =
        "http://localhost:" + std::to_string((test::LocalhostIsIpv6First() ? origin6 : origin).port()) + "/d.bin";
    // One table for successes and the one failure: body is compared only where the exit status is
    // kExitComplete.
    const struct {
        const char* name;
        std::string proxy;
        std::string url;
        int exitCode;
        const char* body;
    } cases[] = {
        {"socks5h: the proxy resolves the name", danted.Url("socks5h"), byName, kExitComplete, "through danted"},
        {"socks5: the name resolved here", danted.Url("socks5"), hereByName, kExitComplete, "through danted"},
        {"https, the name checked", danted.Url("socks5h"), "https://localhost:" + std::to_string(secure.port()) + "/d.bin",
         kExitComplete, "tls through danted"},
        {"a server that refuses", danted.Url("socks5"), "http://127.0.0.1:" + std::to_string(closedPort) + "/d.bin",
         kExitProxy, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const ChildResult result = RunChild(
            PARVELIO_GET, {"-q", "-n", "1", "--cacert", test::TestCaFile("ca.pem"), "-x", c.proxy, "-d", "out", c.url},
            folder.path(), 30s);
        // The daemon's log is added to the message, because a refusal may be explained only on the
        // proxy's side.
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err << danted.Log();
        if (c.exitCode == kExitComplete) {
            EXPECT_EQ(folder.Read("out/d.bin"), c.body);
        } else {
            // The connection to the proxy worked and the one behind it was refused, so the status
            // is kExitProxy and the message names the proxy.
            EXPECT_NE(result.err.find("proxy 127.0.0.1:"), std::string::npos) << result.err;
            EXPECT_FALSE(folder.Exists("out/d.bin"));
        }
    }
    // The two plain http cases make one request each with -n 1. They are added up because the
    // socks5 case goes to either server, depending on which address localhost has first.
    EXPECT_EQ(origin.Requests().size() + origin6.Requests().size(), 2u);
    ASSERT_EQ(secure.Requests().size(), 1u);
    // The TLS handshake must name the host of the URL, even though the connection itself was
    // opened to the proxy's address.
    EXPECT_EQ(secure.Requests()[0].serverName, "localhost");
}

}  // namespace

}  // namespace cli
