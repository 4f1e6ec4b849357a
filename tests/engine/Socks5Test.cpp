// Downloads through a SOCKS5 proxy of the tests: the address the proxy is
// asked for (a name for socks5h, an address resolved here for socks5, IPv4
// and IPv6), the login, HTTPS with its name checked and sent as through no
// proxy, and the proxy's refusals as the proxy's failures.
#include <gtest/gtest.h>

#include <optional>

#include "engine/CDownload.h"
#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "engine/RequestOptions.h"
#include "support/LoopbackSocket.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHttpServer.h"
#include "support/Socks5TestServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

using namespace engine;
using namespace enginetest;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Copied out of the download and its recorder, because both are locals of DownloadThrough and are
// gone by the time the caller compares.
struct Outcome {
    int state = 0;
    std::int32_t errorNumber = 0;
    std::string errorDescription;
};

// Runs one download to its end and reports how it ended. A run that does not end in time fails the
// expectation here, but the function still returns, so the caller's own check of the state then
// shows which case it was.
Outcome DownloadThrough(const std::string& proxy, const std::string& url, const std::string& folder) {
    RequestOptions options;
    options.proxySet = true;
    options.proxy = proxy;
    // The plain http cases do not need the CA. The https ones do, since their servers'
    // certificates come from it.
    options.caFile = test::TestCaFile("ca.pem");
    // Declared before the download that is given its address: locals go in reverse order, so the
    // recorder outlives the download.
    Recorder rec;
    CDownload d;
    d.SetListener(&rec);
    d.SetOptions(&options);
    d.Download(url, folder);
    EXPECT_TRUE(RunUntil([&] { return Ended(d.State()); }));
    // Closed before returning, because the caller reads the file back from the folder next.
    d.CloseFile();
    return {d.State(), rec.errorNumber, rec.errorDescription};
}

}  // namespace

TEST(Socks5, AsksTheProxyForTheServerAsItsSchemeSays) {
    // The TLS servers below need certificates of the test CA, so without its folder the test ends
    // at once instead of failing case by case.
    ASSERT_FALSE(test::TestCaFolder().empty());
    test::ScriptedHttpServer origin;
    // The IPv4 and IPv6 servers answer with different bodies, so the saved file tells which of
    // them was reached.
    origin.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("through socks")); });
    test::ScriptedHttpServer origin6(test::ScriptedHttpServer::Family::Ipv6);
    origin6.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("through socks v6")); });
    // The true in the answer ends the stream with a close_notify.
    const auto tlsAnswer = [](const std::string&) {
        return test::TlsTestServer::Answer{test::HttpOk("tls through socks"), true};
    };
    test::TlsTestServer secure("good", tlsAnswer);
    test::TlsTestServer secure6("good", tlsAnswer, true);
    test::Socks5TestServer open({});
    // The password holds a colon, which the proxy URLs below write as %3A. The login succeeds only
    // if "pa%3Ass" is decoded to "pa:ss" before it is sent.
    test::Socks5TestServer login({"alice", "pa:ss"});
    test::Socks5TestServer open6({.ipv6 = true});
    const std::string byName = "http://localhost:" + std::to_string(origin.port()) + "/n.bin";
    const std::string tls = "https://localhost:" + std::to_string(secure.port()) + "/t.bin";
    // Resolved here, the name goes as its first address, which is ::1 where
    // /etc/hosts names localhost for both: the server listens there.
    const bool v6First = test::LocalhostIsIpv6First();
    // Each server has a port of its own, so the port in the URL has to belong to the family that
    // localhost resolves to first. With the other port, the connection would go to an address
    // where that server does not listen.
    const std::string hereByName =
        "http://localhost:" + std::to_string((v6First ? origin6 : origin).port()) + "/n.bin";
    const std::string hereTls = "https://localhost:" + std::to_string((v6First ? secure6 : secure).port()) + "/t.bin";
    // These are the address types of the SOCKS5 protocol: 1 for IPv4, 3 for a name and 4 for IPv6.
    const int hereType = v6First ? 4 : 1;
    const char* here = v6First ? "::1" : "127.0.0.1";
    // The proxy is held by reference, so that the loop reads the log of the very server the row
    // used. Its URL is a separate field because one proxy serves several rows with different
    // schemes: "open" is asked as socks5h for a name and as socks5 for an address.
    struct Case {
        const char* name;
        test::Socks5TestServer& proxy;
        std::string proxyUrl;
        std::string url;
        int addressType;
        const char* host;
        bool loggedIn;
        const char* body;
    } cases[] = {
        {"socks5h gives the name", open, open.Url("socks5h"), byName, 3, "localhost", false, "through socks"},
        {"socks5 resolves it here", open, open.Url("socks5"), hereByName, hereType, here, false,
         v6First ? "through socks v6" : "through socks"},
        {"an IPv4 literal", open, open.Url("socks5h"), origin.Url("/a.bin"), 1, "127.0.0.1", false, "through socks"},
        {"an IPv6 literal", open, open.Url("socks5"), origin6.Url("/b.bin"), 4, "::1", false, "through socks v6"},
        {"a proxy on [::1]", open6, open6.Url("socks5h"), byName, 3, "localhost", false, "through socks"},
        {"with a login", login, login.Url("socks5h", "alice:pa%3Ass"), byName, 3, "localhost", true, "through socks"},
        {"https, its name checked", open, open.Url("socks5h"), tls, 3, "localhost", false, "tls through socks"},
        {"https resolved here", login, login.Url("socks5", "alice:pa%3Ass"), hereTls, hereType, here, true,
         "tls through socks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share the proxies, whose logs go on growing. The first row finds "open" with no
        // connects and the second finds one, so each row compares with the count before it.
        const std::size_t before = c.proxy.Connects().size();
        test::TempFolder folder;
        const Outcome got = DownloadThrough(c.proxyUrl, c.url, folder.path());
        EXPECT_EQ(got.state, StateComplete) << got.errorDescription;
        // What follows the last slash is the name the file is saved under: "n.bin" for a URL that
        // ends in "/n.bin".
        const std::string name = c.url.substr(c.url.rfind('/') + 1);
        EXPECT_EQ(folder.Read(name), c.body);
        const auto connects = c.proxy.Connects();
        // Exactly one new connect, so a second attempt would be noticed. It also has to hold
        // before back() is used, which needs an entry.
        ASSERT_EQ(connects.size(), before + 1);
        EXPECT_EQ(connects.back().addressType, c.addressType);
        EXPECT_EQ(connects.back().host, c.host);
        EXPECT_EQ(connects.back().loggedIn, c.loggedIn);
    }
    // TLS went to the server itself, named as without the proxy.
    ASSERT_EQ(secure.Requests().size() + secure6.Requests().size(), 2u);
    // The https row resolved here landed on one of the two servers, depending on the order of
    // localhost's addresses, so both logs are checked. In that row the proxy was given an address,
    // yet the server must still hear the name from the URL.
    for (const auto& seen : secure.Requests()) EXPECT_EQ(seen.serverName, "localhost");
    for (const auto& seen : secure6.Requests()) EXPECT_EQ(seen.serverName, "localhost");
    // The first six rows are plain http. They are added up over both servers because the row
    // resolved here may reach either.
    EXPECT_EQ(origin.Requests().size() + origin6.Requests().size(), 6u);
    for (const std::string& r : origin.Requests()) EXPECT_TRUE(r.starts_with("GET /")) << "never the absolute form";
}

TEST(Socks5, TheProxysRefusalsAreItsFailures) {
    ASSERT_FALSE(test::TestCaFolder().empty());
    test::Socks5TestServer login({"alice", "right"});
    test::Socks5TestServer open({});
    // Nothing accepts connections on this port. It serves twice: as a server that a working proxy
    // cannot reach, and as a proxy that is not there.
    const test::RefusingPort refusingPort;
    const int closedPort = refusingPort.port();
    test::TlsTestServer wrongName("wrongname", [](const std::string&) {
        return test::TlsTestServer::Answer{test::HttpOk("never"), true};
    });
    // The first two rows name port 1 as their server, which does not matter: SOCKS5 settles the
    // login before the client may ask for a connection. The reason is a part of the expected
    // description, not the whole of it.
    struct Case {
        const char* name;
        std::string proxyUrl;
        std::string url;
        std::int32_t number;
        const char* reason;
    } cases[] = {
        {"a wrong password", login.Url("socks5h", "alice:wrong"), "http://localhost:1/f", ErrProxy,
         "refused the user name and password"},
        {"no login for a proxy that wants one", login.Url("socks5h"), "http://localhost:1/f", ErrProxy,
         "asks for a user name and password"},
        {"a server the proxy cannot reach", open.Url("socks5h"), "http://127.0.0.1:" + std::to_string(closedPort) + "/f",
         ErrProxy, "connection refused"},
        {"a name the proxy cannot resolve", open.Url("socks5h"), "http://nothing.invalid/f", ErrProxy,
         "host unreachable"},
        {"a name that does not resolve here", open.Url("socks5"), "http://nothing.invalid/f", platform::ErrSocksUnresolved,
         "nothing.invalid"},
        {"a proxy that is not there", "socks5://127.0.0.1:" + std::to_string(closedPort), "http://localhost/f", ErrProxy,
         "cannot be reached"},
        {"a certificate of another name through it", open.Url("socks5h"),
         "https://localhost:" + std::to_string(wrongName.port()) + "/f", sockets::ErrTlsCertificate, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const Outcome got = DownloadThrough(c.proxyUrl, c.url, folder.path());
        EXPECT_EQ(got.state, StateError);
        // The number tells whose failure it was. A refused connection behind the proxy counts as
        // ErrProxy, while a name that fails to resolve on this side and a certificate for another
        // name keep numbers of their own.
        EXPECT_EQ(got.errorNumber, c.number) << got.errorDescription;
        EXPECT_TRUE(Contains(got.errorDescription, c.reason)) << got.errorDescription;
        // "wrong" is the password of the first row, so this shows that the message does not repeat
        // it.
        EXPECT_FALSE(Contains(got.errorDescription, "wrong")) << got.errorDescription;
        EXPECT_EQ(folder.List(), "");
    }
    // One login was turned down, that of the first row. The second row offers none, so it does not
    // count as a refused one.
    EXPECT_EQ(login.RefusedLogins(), 1);
}
