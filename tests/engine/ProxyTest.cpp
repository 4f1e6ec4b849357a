// Proxies from the environment as curl reads them, against a recording proxy
// of the tests: the absolute form for http, a CONNECT tunnel for https, the
// proxy's credentials, what no_proxy lets go straight, and failures that
// name the proxy. Credentials in the URL go to their own origin only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "engine/CDownload.h"
#include "engine/CookieJar.h"
#include "engine/EngineErrors.h"
#include "engine/EngineTestSupport.h"
#include "engine/ProxyEnvironment.h"
#include "support/RecordingProxy.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestCa.h"
#include "support/TlsTestServer.h"

using namespace engine;
using namespace enginetest;

namespace {

constexpr const char* kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                      "ALL_PROXY",  "no_proxy",   "NO_PROXY"};

// Sets the proxy variables for one case and clears them after.
class ProxyVariables {
public:
    explicit ProxyVariables(const std::map<std::string, std::string>& values) {
        for (const char* name : kVariables) unsetenv(name);
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyVariables() {
        for (const char* name : kVariables) unsetenv(name);
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(NoProxy, MatchesAsCurlDoes) {
    struct Case {
        const char* list;
        const char* host;
        bool bypass;
    } cases[] = {
        {"localhost", "localhost", true},
        {"calhost", "localhost", false},
        {"example.com", "www.example.com", true},
        {".example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "badexample.com", false},
        {"a.test, example.com ,b.test", "Example.COM", true},
        {"*", "anything.test", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"[::1]", "::1", true},
        {"::1", "[::1]", true},
        {"", "localhost", false},
        {"other.test", "localhost", false},
        {"127.0.0.0/8", "127.1.2.3", true},
        {"127.0.0.0/8", "128.0.0.1", false},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
        {"192.168.1.7/32", "192.168.1.7", true},
        {"192.168.1.7/32", "192.168.1.8", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"::1/128", "::1", true},
        {"::1/128", "[::1]", true},
        {"[::1]/128", "::1", true},
        {"fd00::/8", "FD12::5", true},
        {"fd00::/8", "fe80::1", false},
        {"127.0.0.0/8", "::1", false},       // another family
        {"::/0", "127.0.0.1", false},
        {"127.0.0.0/8", "localhost", false}, // a name is never resolved for it
        {"127.0.0.0/33", "127.0.0.1", false},
        {"127.0.0.0/x", "127.0.0.1", false},
        {"127.0.0.0/", "127.0.0.1", false},
        {"other.test, 127.0.0.0/8", "127.0.0.1", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NoProxyMatches(c.list, c.host), c.bypass) << c.list << " / " << c.host;
}

TEST(ProxyEnvironment, ChoosesTheVariableOfTheSchemeAndTheLowerCaseFirst) {
    std::map<std::string, std::string> env;
    const EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const RequestOptions none;
    env = {{"HTTP_PROXY", "http://up:1"}};
    EXPECT_FALSE(ProxyFor(ParseUrl("http://h/"), none, lookup).use) << "HTTP_PROXY is never read";
    env = {{"http_proxy", "http://low:3128"}};
    EXPECT_EQ(ProxyFor(ParseUrl("http://h/"), none, lookup).host, "low");
    EXPECT_FALSE(ProxyFor(ParseUrl("https://h/"), none, lookup).use);
    env = {{"https_proxy", "low:8080"}, {"HTTPS_PROXY", "http://up:1"}};
    const ProxyRoute https = ProxyFor(ParseUrl("https://h/"), none, lookup);
    EXPECT_EQ(https.host, "low");
    EXPECT_EQ(https.port, 8080);
    env = {{"HTTPS_PROXY", "http://u:p%40ss@up"}};
    const ProxyRoute upper = ProxyFor(ParseUrl("https://h/"), none, lookup);
    EXPECT_EQ(upper.port, 1080) << "curl's port for a proxy URL without one";
    EXPECT_EQ(upper.authorization, BasicCredentials("u", "p@ss"));
    EXPECT_FALSE(Contains(upper.shown, "p@ss"));
    env = {{"http_proxy", "http://p:1"}, {"no_proxy", "h"}, {"NO_PROXY", "other"}};
    EXPECT_FALSE(ProxyFor(ParseUrl("http://h/"), none, lookup).use);
    RequestOptions override;
    override.noProxy = "other";
    override.noProxySet = true;
    EXPECT_TRUE(ProxyFor(ParseUrl("http://h/"), override, lookup).use) << "the option stands for no_proxy";
    env = {{"http_proxy", "ftp://p:1"}};
    EXPECT_FALSE(ProxyFor(ParseUrl("http://h/"), none, lookup).error.empty());
    env = {{"http_proxy", "socks5://u:p%40ss@p"}, {"https_proxy", "socks5h://[::1]:9050"}};
    const ProxyRoute socks = ProxyFor(ParseUrl("http://h/"), none, lookup);
    EXPECT_TRUE(socks.error.empty()) << socks.error;
    EXPECT_EQ(socks.kind, ProxyRoute::Kind::Socks5);
    EXPECT_EQ(socks.port, 1080);
    EXPECT_EQ(socks.user, "u");
    EXPECT_EQ(socks.password, "p@ss");
    EXPECT_EQ(socks.authorization, "") << "a SOCKS5 login is no Basic header";
    const ProxyRoute socksh = ProxyFor(ParseUrl("https://h/"), none, lookup);
    EXPECT_EQ(socksh.kind, ProxyRoute::Kind::Socks5h);
    EXPECT_EQ(socksh.host, "::1");
    EXPECT_EQ(socksh.port, 9050);

    // ALL_PROXY stands in for the scheme's own variable when that is unset.
    env = {{"ALL_PROXY", "http://all:1"}};
    EXPECT_EQ(ProxyFor(ParseUrl("http://h/"), none, lookup).host, "all");
    EXPECT_EQ(ProxyFor(ParseUrl("https://h/"), none, lookup).host, "all");
    env = {{"all_proxy", "http://low:1"}, {"ALL_PROXY", "http://up:1"}, {"https_proxy", "http://own:1"}};
    EXPECT_EQ(ProxyFor(ParseUrl("http://h/"), none, lookup).host, "low");
    EXPECT_EQ(ProxyFor(ParseUrl("https://h/"), none, lookup).host, "own");
    env = {{"all_proxy", "http://all:1"}, {"no_proxy", "127.0.0.0/8"}};
    EXPECT_FALSE(ProxyFor(ParseUrl("http://127.0.0.1/"), none, lookup).use);
    EXPECT_TRUE(ProxyFor(ParseUrl("http://h/"), none, lookup).use);

    // The option stands for every variable; empty means straight.
    RequestOptions given;
    given.proxySet = true;
    given.proxy = "http://opt:2";
    env = {{"http_proxy", "http://env:1"}, {"https_proxy", "http://env:1"}};
    EXPECT_EQ(ProxyFor(ParseUrl("http://h/"), given, lookup).host, "opt");
    EXPECT_EQ(ProxyFor(ParseUrl("https://h/"), given, lookup).port, 2);
    env = {};
    EXPECT_EQ(ProxyFor(ParseUrl("http://h/"), given, lookup).host, "opt");
    env = {{"no_proxy", "h"}};
    EXPECT_FALSE(ProxyFor(ParseUrl("http://h/"), given, lookup).use) << "no_proxy holds for the option too";
    given.proxy = "";
    env = {{"http_proxy", "http://env:1"}};
    EXPECT_FALSE(ProxyFor(ParseUrl("http://h/"), given, lookup).use);
}

TEST(ProxyDownload, EachRoadAsTheProxySeesIt) {
    ASSERT_FALSE(test::TestCaFolder().empty());
    test::RecordingProxy proxy;
    test::ScriptedHttpServer origin;
    origin.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("from origin")); });
    test::TlsTestServer secure("good", [](const std::string&) {
        return test::TlsTestServer::Answer{test::HttpOk("from tls origin"), true};
    });
    const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string tlsUrl = "https://localhost:" + std::to_string(secure.port()) + "/s.bin";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string url;
        const char* noProxyOption;  // nullptr: not set
        std::string proxySees;      // the first line the proxy receives; empty: nothing
        std::string proxyAuthorization;
        const char* body;
    } cases[] = {
        {"http through http_proxy with credentials", {{"http_proxy", "http://pu:pp@" + at}},
         "http://origin.test:8080/p.bin", nullptr, "GET http://origin.test:8080/p.bin HTTP/1.1",
         "Proxy-Authorization: Basic cHU6cHA=", "from proxy"},
        {"HTTP_PROXY is not read", {{"HTTP_PROXY", "http://" + at}}, origin.Url("/o.bin"), nullptr, "", "",
         "from origin"},
        {"https through a CONNECT tunnel", {{"https_proxy", at}}, tlsUrl, nullptr,
         "CONNECT localhost:" + std::to_string(secure.port()) + " HTTP/1.1", "", "from tls origin"},
        {"HTTPS_PROXY with credentials", {{"HTTPS_PROXY", "http://a:b@" + at}}, tlsUrl, nullptr,
         "CONNECT localhost:" + std::to_string(secure.port()) + " HTTP/1.1", "Proxy-Authorization: Basic YTpi",
         "from tls origin"},
        {"no_proxy lets the host go straight", {{"https_proxy", at}, {"no_proxy", "other.test,.localhost"}}, tlsUrl,
         nullptr, "", "", "from tls origin"},
        {"the option overrides no_proxy", {{"http_proxy", "http://" + at}, {"no_proxy", "*"}},
         "http://origin.test/p.bin", "", "GET http://origin.test/p.bin HTTP/1.1", "", "from proxy"},
        {"ALL_PROXY without http_proxy", {{"ALL_PROXY", "http://" + at}}, "http://origin.test/a.bin", nullptr,
         "GET http://origin.test/a.bin HTTP/1.1", "", "from proxy"},
        {"a CIDR block of no_proxy lets the address go straight", {{"all_proxy", at}, {"no_proxy", "127.0.0.0/8"}},
         origin.Url("/c.bin"), nullptr, "", "", "from origin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = proxy.Requests().size();
        ProxyVariables variables(c.env);
        RequestOptions options;
        options.caFile = test::TestCaFile("ca.pem");
        if (c.noProxyOption) {
            options.noProxy = c.noProxyOption;
            options.noProxySet = true;
        }
        test::TempFolder folder;
        Recorder rec;
        CDownload d;
        d.SetListener(&rec);
        d.SetOptions(&options);
        d.Download(c.url, folder.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateComplete) << rec.errorDescription;
        d.CloseFile();
        const std::vector<std::string> seen = proxy.Requests();
        if (c.proxySees.empty()) {
            EXPECT_EQ(seen.size(), before);
        } else {
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_TRUE(seen.back().starts_with(c.proxySees + "\r\n")) << seen.back();
            EXPECT_EQ(Contains(seen.back(), "Proxy-Authorization:"), !c.proxyAuthorization.empty()) << seen.back();
            if (!c.proxyAuthorization.empty()) {
                EXPECT_TRUE(Contains(seen.back(), c.proxyAuthorization + "\r\n"));
            }
        }
        const std::string name = c.url.substr(c.url.rfind('/') + 1);
        EXPECT_EQ(folder.Read(name), c.body);
    }
    // The tunnel carried TLS to the origin itself, with its name.
    for (const auto& s : secure.Requests()) EXPECT_EQ(s.serverName, "localhost");
    for (const auto& s : secure.Requests()) EXPECT_FALSE(Contains(s.request, "Proxy-Authorization"));
}

TEST(ProxyDownload, TheProxysOwnFailuresNameIt) {
    test::RecordingProxy proxy;
    proxy.Refuse("407 Proxy Authentication Required");
    test::ScriptedHttpServer badGateway;
    badGateway.SetHandler([](const std::string&) {
        return test::Script().Send(test::HttpResponse("502 Bad Gateway", "Content-Length: 0\r\n"));
    });
    const test::RefusingPort refusingPort;
    const int closedPort = refusingPort.port();
    const std::string refusing = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string gateway = "127.0.0.1:" + std::to_string(badGateway.port());
    const std::string closed = "127.0.0.1:" + std::to_string(closedPort);
    struct Case {
        std::map<std::string, std::string> env;
        const char* url;
        std::string named;
        const char* reason;
    } cases[] = {
        {{{"https_proxy", refusing}}, "https://origin.test/f", "proxy " + refusing, "407"},
        {{{"http_proxy", "http://u:secret@" + gateway}}, "http://origin.test/f", "proxy " + gateway, "502"},
        {{{"http_proxy", closed}}, "http://origin.test/f", "proxy " + closed, "10061"},
        {{{"https_proxy", closed}}, "https://origin.test/f", "proxy " + closed, "10061"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + std::string(" via ") + c.named);
        ProxyVariables variables(c.env);
        test::TempFolder folder;
        Recorder rec;
        CDownload d;
        d.SetListener(&rec);
        d.Download(c.url, folder.path());
        ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
        EXPECT_EQ(d.State(), StateError);
        EXPECT_EQ(rec.errorNumber, ErrProxy) << rec.errorDescription;
        EXPECT_TRUE(Contains(rec.errorDescription, c.named)) << rec.errorDescription;
        EXPECT_TRUE(Contains(rec.errorDescription, c.reason)) << rec.errorDescription;
        EXPECT_FALSE(Contains(rec.errorDescription, "secret")) << rec.errorDescription;
        EXPECT_EQ(folder.List(), "");
    }
}

TEST(UrlCredentials, GoToTheirOwnOriginOnly) {
    test::ScriptedHttpServer elsewhere;
    elsewhere.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("elsewhere")); });
    test::ScriptedHttpServer home;
    home.SetHandler([&](const std::string& request) {
        if (request.starts_with("GET /first "))
            return test::Script().Send(test::HttpResponse("302 Found", "Location: /second\r\nContent-Length: 0\r\n"));
        if (request.starts_with("GET /second "))
            return test::Script().Send(
                test::HttpResponse("302 Found", "Location: " + elsewhere.Url("/last.bin") + "\r\nContent-Length: 0\r\n"));
        return test::Script().Send(test::HttpOk("?"));
    });
    ProxyVariables none({});
    test::TempFolder folder;
    Recorder rec;
    CDownload d;
    d.SetListener(&rec);
    d.Download("http://user:secret@127.0.0.1:" + std::to_string(home.port()) + "/first", folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
    EXPECT_EQ(d.State(), StateComplete) << rec.errorDescription;
    const std::string basic = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";
    ASSERT_EQ(home.Requests().size(), 2u);
    for (const std::string& r : home.Requests()) EXPECT_TRUE(Contains(r, basic)) << r;
    ASSERT_EQ(elsewhere.Requests().size(), 1u);
    EXPECT_FALSE(Contains(elsewhere.Requests()[0], "Authorization")) << elsewhere.Requests()[0];
    EXPECT_EQ(folder.Read("last.bin"), "elsewhere");
}

// A host's credentials (from .netrc) and the user's cookies go only where
// they belong: the first to its origin, the others as their domains say.
TEST(HostCredentials, AndCookiesStayWithTheirHostAcrossRedirects) {
    test::ScriptedHttpServer elsewhere;
    elsewhere.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("elsewhere")); });
    const std::string elsewhereUrl = "http://localhost:" + std::to_string(elsewhere.port()) + "/last.bin";
    test::ScriptedHttpServer home;
    home.SetHandler([&](const std::string& request) {
        if (request.starts_with("GET /first "))
            return test::Script().Send(test::HttpResponse("302 Found", "Location: " + elsewhereUrl + "\r\nContent-Length: 0\r\n"));
        return test::Script().Send(test::HttpOk("?"));
    });
    ProxyVariables none({});
    RequestOptions options;
    options.credentialsOrigin = "http://127.0.0.1:" + std::to_string(home.port()) + "/first";
    options.credentialsUser = "netrc";
    options.credentialsPassword = "secret";
    std::istringstream jar("127.0.0.1\tFALSE\t/\tFALSE\t0\thome\t1\n"
                           "localhost\tFALSE\t/\tFALSE\t0\tthere\t2\n"
                           "localhost\tFALSE\t/\tTRUE\t0\tsecure\t3\n");
    options.cookies = std::make_shared<const CookieJar>(CookieJar::Parse(jar));
    test::TempFolder folder;
    Recorder rec;
    CDownload d;
    d.SetListener(&rec);
    d.SetOptions(&options);
    d.Download("http://127.0.0.1:" + std::to_string(home.port()) + "/first", folder.path());
    ASSERT_TRUE(RunUntil([&] { return Ended(d.State()); }));
    EXPECT_EQ(d.State(), StateComplete) << rec.errorDescription;
    ASSERT_EQ(home.Requests().size(), 1u);
    EXPECT_TRUE(Contains(home.Requests()[0], "Authorization: " + BasicCredentials("netrc", "secret") + "\r\n"));
    EXPECT_TRUE(Contains(home.Requests()[0], "\r\nCookie: home=1\r\n")) << home.Requests()[0];
    ASSERT_EQ(elsewhere.Requests().size(), 1u);
    EXPECT_FALSE(Contains(elsewhere.Requests()[0], "Authorization")) << elsewhere.Requests()[0];
    EXPECT_TRUE(Contains(elsewhere.Requests()[0], "\r\nCookie: there=2\r\n")) << elsewhere.Requests()[0];
    EXPECT_EQ(folder.Read("last.bin"), "elsewhere");
}
