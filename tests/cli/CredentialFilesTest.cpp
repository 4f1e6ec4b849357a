// parvelio-get with the logins and cookies a user already has (.netrc,
// cookies.txt) and with -x (http and SOCKS5): what reaches the server, what
// the trace shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RangeHttpServer.h"
#include "cli/ExitCodes.h"
#include "support/LoopbackSocket.h"
#include "support/RecordingProxy.h"
#include "support/ScriptedHttpServer.h"
#include "support/Socks5TestServer.h"
#include "support/TempFolder.h"

namespace cli {

using namespace std::chrono_literals;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Moves on by one character after each match, so overlapping matches would count too; the fields
// searched for here cannot overlap themselves.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedVariable {
public:
    // Copies the old value before changing anything, because the pointer from getenv may no longer
    // be valid after setenv. Passing nullopt removes the variable for the scope, which is not the
    // same as setting it to "".
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // A variable that did not exist before is removed again rather than left behind as an empty
    // one.
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, at the end of some other scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The closing line break makes the match cover the whole field, so a longer value that merely
// starts the same way does not pass.
constexpr const char* kBasicNetrcSecret = "Authorization: Basic bmV0cmM6czNjcmV0\r\n";  // netrc:s3cret

TEST(CredentialFiles, NetrcLoginsGoToTheirHostOnly) {
    RangeHttpServer server({.body = "netrc body"});
    test::TempFolder home;
    home.Write(".netrc", "machine 127.0.0.1 login netrc password s3cret\n");
    home.Write("other.netrc", "machine 127.0.0.1\n login netrc\n password s3cret\n");
    home.Write("elsewhere.netrc", "machine example.test login netrc password s3cret\n");
    const std::string url = server.Url("/n.bin");
    // Takes the text between the last colon and the last slash, which is the port, since "/n.bin"
    // has one slash and no colon. One case needs it to build a URL with a user name and password
    // in it.
    const std::string port = url.substr(url.rfind(':') + 1, url.rfind('/') - url.rfind(':') - 1);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool sent;
    } cases[] = {
        {"~/.netrc by default", {url}, true},
        {"--no-netrc", {"--no-netrc", url}, false},
        {"--netrc-file", {"--netrc-file", home.path() + "other.netrc", url}, true},
        {"a file for another host", {"--netrc-file", home.path() + "elsewhere.netrc", url}, false},
        {"the url's own credentials win", {"http://u:p@127.0.0.1:" + port + "/n.bin"}, false},
    };
    // Set once for the whole loop, which counts on the child processes inheriting it. This also
    // keeps the real user's .netrc out of the test.
    ScopedVariable homeVariable("HOME", home.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new working folder for each case, so that the fixed name Descargas/n.bin cannot be a
        // file from the case before.
        test::TempFolder folder;
        std::vector<std::string> args = {"-q", "-v", "-n", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::size_t before = server.Requests().size();
        const ChildResult result = RunChild(PARVELIO_GET, args, folder.path(), 30s);
        ASSERT_EQ(result.exitCode, kExitComplete) << result.err;
        EXPECT_EQ(folder.Read("Descargas/n.bin"), "netrc body");
        const std::vector<std::string> requests = server.Requests();
        // Exactly one new request, so requests.back() below is surely the one this run sent.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(Contains(requests.back(), kBasicNetrcSecret), c.sent) << requests.back();
        EXPECT_FALSE(Contains(result.err + result.out, "s3cret"));
        // The Base64 form gives the login away as much as the plain text does, so the trace must
        // not show it either.
        EXPECT_FALSE(Contains(result.err, "bmV0cmM6czNjcmV0"));
        // When the request had an Authorization field, the trace must show it masked. This also
        // covers the case with u:p in the URL, where a field is sent but is not the one from
        // .netrc.
        EXPECT_TRUE(Contains(result.err, "> Authorization: Basic ****") || !Contains(requests.back(), "Authorization"))
            << result.err;
    }
}

// A file named on the command line that cannot be read is a usage error. Had the program gone on
// to connect, the status would differ, and had it prepared the download, the folder would no
// longer be empty.
TEST(CredentialFiles, FilesThatCannotBeReadStopBeforeAnythingIsMade) {
    test::TempFolder folder;
    const std::vector<std::string> cases[] = {
        {"--netrc-file", folder.path() + "missing.netrc", "http://127.0.0.1:9/f"},
        {"--load-cookies", folder.path() + "missing.txt", "http://127.0.0.1:9/f"},
    };
    for (const auto& args : cases) {
        const ChildResult result = RunChild(PARVELIO_GET, args, folder.path(), 10s);
        EXPECT_EQ(result.exitCode, kExitUsage) << result.err;
        EXPECT_TRUE(Contains(result.err, "cannot read the")) << result.err;
        EXPECT_EQ(folder.List(), "");
    }
}

TEST(CredentialFiles, CookiesGoOnEveryConnectionInOneFieldMaskedInTheTrace) {
    RangeHttpServer server({.body = std::string(200000, 'c')});
    test::TempFolder folder;
    // Two of these cookies fit the request: the one for / and the one for /files, whose #HttpOnly_
    // prefix does not make its line a comment. The TRUE in the fourth field keeps the next one for
    // https, and an expiry time of 1 is long past. Just the last line is malformed, hence "1 line"
    // skipped in the message expected below.
    folder.Write("cookies.txt",
                 "# Netscape HTTP Cookie File\n"
                 "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tsecretvalue\n"
                 "#HttpOnly_127.0.0.1\tFALSE\t/files\tFALSE\t0\tpath\tsecondsecret\n"
                 "127.0.0.1\tFALSE\t/\tTRUE\t0\tsecure\tnothttp\n"
                 "127.0.0.1\tFALSE\t/\tFALSE\t1\texpired\told\n"
                 "not a cookie line\n");
    const ChildResult result = RunChild(
        PARVELIO_GET, {"-q", "-v", "-n", "3", "--load-cookies", folder.path() + "cookies.txt", server.Url("/files/c.bin")},
        folder.path(), 30s);
    ASSERT_EQ(result.exitCode, kExitComplete) << result.err;
    EXPECT_EQ(folder.Read("Descargas/c.bin"), std::string(200000, 'c'));
    const std::vector<std::string> requests = server.Requests();
    // With -n 3 the body comes over several connections, and the loop checks that the later ones
    // carry the cookies as well as the first.
    ASSERT_GE(requests.size(), 3u);
    for (const std::string& r : requests) {
        EXPECT_EQ(Count(r, "\r\nCookie: "), 1u) << r;
        // The cookie with the longer path comes first, although the file lists it second.
        EXPECT_TRUE(Contains(r, "\r\nCookie: path=secondsecret; session=secretvalue\r\n")) << r;
    }
    EXPECT_TRUE(Contains(result.err, "1 line of " + folder.path() + "cookies.txt skipped")) << result.err;
    // One masked line for each request the server saw, so no connection is missing from the trace.
    EXPECT_EQ(Count(result.err, "> Cookie: ****"), requests.size()) << result.err;
    // "secret" is part of both values sent, so this one search covers the two of them.
    EXPECT_FALSE(Contains(result.err + result.out, "secret")) << result.err;
}

TEST(CredentialFiles, TheProxyOptionOverridesTheEnvironment) {
    test::RecordingProxy proxy;
    test::ScriptedHttpServer origin;
    origin.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("from origin")); });
    // Takes the port of a server that ends with the inner scope. A run that wrongly used this
    // address as its proxy would fail to connect instead of passing unnoticed.
    int gonePort = 0;
    {
        test::ScriptedHttpServer gone;
        gonePort = gone.port();
    }
    const std::string goneProxy = "http://127.0.0.1:" + std::to_string(gonePort);
    const std::string recording = "http://127.0.0.1:" + std::to_string(proxy.port());
    test::Socks5TestServer socks({});
    const std::string byName = "http://localhost:" + std::to_string(origin.port()) + "/x.bin";
    // socks5 takes the name's first address here, ::1 where /etc/hosts names
    // localhost for both: a server listens there too.
    const bool v6First = test::LocalhostIsIpv6First();
    test::ScriptedHttpServer origin6(test::ScriptedHttpServer::Family::Ipv6);
    origin6.SetHandler([](const std::string&) { return test::Script().Send(test::HttpOk("from origin")); });
    const std::string hereByName =
        "http://localhost:" + std::to_string((v6First ? origin6 : origin).port()) + "/x.bin";
    // The body tells which way a request went: "from proxy" is the recording proxy's own answer,
    // "from origin" comes from the servers here, directly or through SOCKS. The name origin.test
    // is under a reserved domain that does not resolve, so those cases can succeed only if the
    // proxy is given the name.
    struct Case {
        const char* name;
        const char* variable;
        std::string value;
        std::vector<std::string> args;
        std::string url;
        const char* body;
    } cases[] = {
        {"-x over http_proxy", "http_proxy", goneProxy, {"-x", recording}, "http://origin.test/x.bin", "from proxy"},
        {"--proxy over ALL_PROXY", "ALL_PROXY", goneProxy, {"--proxy=" + recording}, "http://origin.test/x.bin",
         "from proxy"},
        {"-x \"\" goes straight", "http_proxy", goneProxy, {"-x", ""}, origin.Url("/x.bin"), "from origin"},
        {"ALL_PROXY when http_proxy is unset", "ALL_PROXY", recording, {}, "http://origin.test/x.bin", "from proxy"},
        {"a CIDR block of no_proxy", "all_proxy", goneProxy, {"--noproxy", "10.0.0.0/8,127.0.0.0/8"},
         origin.Url("/x.bin"), "from origin"},
        {"-x socks5h over http_proxy", "http_proxy", goneProxy, {"-x", socks.Url("socks5h")}, byName, "from origin"},
        {"ALL_PROXY of socks5", "ALL_PROXY", socks.Url("socks5"), {}, hereByName, "from origin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back at the end of each turn, so one case's proxy variable does not reach the next.
        ScopedVariable variable(c.variable, c.value);
        test::TempFolder folder;
        // HOME is left alone in this test, so --no-netrc keeps the logins of whoever runs it out
        // of the requests.
        std::vector<std::string> args = {"-q", "-n", "1", "--no-netrc", c.url};
        args.insert(args.end(), c.args.begin(), c.args.end());  // options after the URL
        const ChildResult result = RunChild(PARVELIO_GET, args, folder.path(), 30s);
        ASSERT_EQ(result.exitCode, kExitComplete) << result.err;
        EXPECT_EQ(folder.Read("Descargas/x.bin"), c.body);
    }
    // Just the last two cases go through SOCKS, and the indexes follow their order in the table.
    // With socks5h the proxy receives the name itself; with socks5 it receives the address the
    // program found for it.
    ASSERT_EQ(socks.Connects().size(), 2u);
    EXPECT_EQ(socks.Connects()[0].host, "localhost");
    EXPECT_EQ(socks.Connects()[1].host, v6First ? "::1" : "127.0.0.1");
}

}  // namespace

}  // namespace cli
