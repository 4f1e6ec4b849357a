/*
 * Checks the exact text of the requests sent to servers and proxies, and the masking of
 * credentials before a header is shown. Small helpers fill a request or its options, each table
 * row pairs one with the full expected text, and a loop builds and compares them. Since whole
 * strings are compared, the order of fields, their spelling and the blank line at the end are all
 * part of what is held fixed. The rows also settle which credentials win and which stay behind
 * when a request moves to another origin.
 */
#include "engine/RequestBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "EngineTestSupport.h"

using namespace engine;
using enginetest::ExpectedRequest;

namespace {

// Carries its own line end, so the expected texts can be joined from such pieces without adding
// one. The adjacent literals form a single header line.
constexpr const char* kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
    "application/vnd.ms-excel, application/msword, application/x-shockwave-flash, */*\r\n";
// Also expected in CONNECT requests, which carry neither Accept nor Referer.
constexpr const char* kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)\r\n";

GetRequest Plain(const char* url) {
    GetRequest r;
    r.url = url;
    return r;
}

// Both ends are inclusive, as in the Range header itself: 0 and 99 ask for 100 bytes. A last of -1
// leaves the end open, giving "bytes=200000-".
GetRequest Range(const char* url, std::int64_t start, std::int64_t last, const char* ifRange = "") {
    GetRequest r = Plain(url);
    // A separate flag is needed because a start of 0 is a real range: the row "range at zero"
    // still expects "bytes=0-99".
    r.ranged = true;
    r.rangeStart = start;
    r.rangeLast = last;
    r.ifRange = ifRange;
    return r;
}

GetRequest ForProxy(const char* url, const char* authorization) {
    GetRequest r = Plain(url);
    // Puts the whole URL on the request line instead of the path. A user and password in the URL
    // are taken out of that line and travel in an Authorization field.
    r.absoluteForm = true;
    r.proxyAuthorization = authorization;
    return r;
}

RequestOptions OriginCredentials(const char* origin, const char* user, const char* password,
                                 std::vector<std::string> fields = {}) {
    RequestOptions o;
    o.credentialsOrigin = origin;
    o.credentialsUser = user;
    o.credentialsPassword = password;
    o.extraHeaders = std::move(fields);
    return o;
}

RequestOptions WithCookies(const char* cookiesTxt, std::vector<std::string> fields = {}) {
    RequestOptions o;
    std::istringstream in(cookiesTxt);
    // The jar is parsed from memory, one tab-separated cookie per line. The options share
    // ownership of it, so it outlives this function when they are returned.
    o.cookies = std::make_shared<const CookieJar>(CookieJar::Parse(in));
    o.extraHeaders = std::move(fields);
    return o;
}

// An empty agent keeps the built-in User-Agent; any other text replaces its value and leaves the
// line in its usual place.
RequestOptions Fields(std::vector<std::string> fields, std::string agent = {}) {
    RequestOptions o;
    o.extraHeaders = std::move(fields);
    o.userAgent = std::move(agent);
    return o;
}

}  // namespace

TEST(RequestBuilder, TheRequestLineHostAndRange) {
    // The first row shows the escaping: the UTF-8 bytes C3 B1 become %C3%B1 and the space becomes
    // %20, while port 8080 stays in both Host and Referer. A query is sent as it stands, but a
    // fragment is dropped. If-Range depends on a range being asked for, so setting it alone adds
    // nothing.
    struct Case {
        const char* name;
        GetRequest asked;
        std::string expected;
    } cases[] = {
        {"plain", Plain("http://h:8080/Espa\xC3\xB1ol file.exe"),
         ExpectedRequest("/Espa%C3%B1ol%20file.exe", "h:8080", "h:8080")},
        {"own port left out", Plain("http://h/a?b=1#frag"), ExpectedRequest("/a?b=1", "h", "h")},
        {"ipv6 literal", Plain("http://[::1]:81/f"), ExpectedRequest("/f", "[::1]:81", "[::1]:81")},
        {"closed range", Range("http://h/r", 200000, 400000),
         ExpectedRequest("/r", "h", "h", "Range: bytes=200000-400000")},
        {"open range", Range("http://h/r", 200000, -1),
         ExpectedRequest("/r", "h", "h", "Range: bytes=200000-")},
        {"range at zero", Range("http://h/r", 0, 99),
         ExpectedRequest("/r", "h", "h", "Range: bytes=0-99")},
        {"if-range with a range", Range("http://h/r", 5, -1, "\"v1\""),
         ExpectedRequest("/r", "h", "h", "Range: bytes=5-\r\nIf-Range: \"v1\"")},
        {"no if-range without a range", [] { GetRequest r = Plain("http://h/r"); r.ifRange = "\"v1\""; return r; }(), ExpectedRequest("/r", "h", "h")},
        {"whole url for a proxy, without credentials",
         ForProxy("http://u:p@h/r", "Basic cHg6cHc="),
         "GET http://h/r HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nAuthorization: Basic dTpw\r\nProxy-Authorization: Basic cHg6cHc=\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildGetRequest(c.asked), c.expected);
    }
}

TEST(RequestBuilder, TheUsersFieldsTakeThePlaceOfOurs) {
    // Fields from the user come after Host, in the order and spelling given, and the built-in
    // field of the same name disappears. Names are matched without regard to case or to a space
    // before the colon. For credentials, a given Authorization field beats those in the URL, which
    // beat those stored for the origin. Cookies with the longer matching path come first, so b=2
    // for /d precedes a=1 for / although the jar lists them the other way round.
    struct Case {
        const char* name;
        RequestOptions options;
        const char* url;
        std::string expected;
        const char* origin = "";  // the URL the user named, when it was redirected
    } cases[] = {
        {"user agent", Fields({}, "tool/1"), "http://h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\nUser-Agent: tool/1\r\nHost: h\r\n\r\n"},
        {"fields given replace ours, any letter case",
         Fields({"accept: */*", "REFERER: r", "User-Agent : me", "X-A: 1"}), "http://h/",
         "GET / HTTP/1.1\r\nHost: h\r\naccept: */*\r\nREFERER: r\r\nUser-Agent : me\r\nX-A: 1\r\n\r\n"},
        {"credentials of the url", Fields({}), "http://us%40r:p%3Ass@h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nAuthorization: Basic dXNAcjpwOnNz\r\n\r\n"},
        {"an Authorization given wins over the url's", Fields({"Authorization: Bearer t"}), "http://u:p@h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nAuthorization: Bearer t\r\n\r\n"},
        {"the user's credentials after a redirection within the origin",
         Fields({"Authorization: Bearer t", "Cookie: a=b"}), "http://h/b",
         "GET /b HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nAuthorization: Bearer t\r\nCookie: a=b\r\n\r\n",
         "http://H:80/a"},
        {"the user's credentials stay behind on another origin",
         Fields({"authorization: Bearer t", "COOKIE: a=b", "X-A: 1"}), "https://h/b",
         "GET /b HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent + "Host: h\r\nX-A: 1\r\n\r\n",
         "http://h/a"},
        {"there the url's own credentials go", Fields({"Authorization: Bearer t"}), "http://u:p@g/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: g\r\n" + kAgent +
             "Host: g\r\nAuthorization: Basic dTpw\r\n\r\n",
         "http://h/"},
        {"the origin's credentials, after a redirection within it", OriginCredentials("https://H:8443/a", "a", "b"),
         "https://h:8443/b",
         "GET /b HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h:8443\r\n" + kAgent +
             "Host: h:8443\r\nAuthorization: Basic YTpi\r\n\r\n"},
        {"not after a redirection from https to http on the host", OriginCredentials("https://h/a", "a", "b"),
         "http://h/b", "GET /b HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent + "Host: h\r\n\r\n"},
        {"nor to another port of the host", OriginCredentials("http://h/a", "a", "b"), "http://h:8080/b",
         "GET /b HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h:8080\r\n" + kAgent +
             "Host: h:8080\r\n\r\n"},
        {"another host gets none", OriginCredentials("http://h/", "a", "b"), "http://other/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: other\r\n" + kAgent + "Host: other\r\n\r\n"},
        {"nor a host that merely ends like it", OriginCredentials("http://h/", "a", "b"), "http://xh/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: xh\r\n" + kAgent + "Host: xh\r\n\r\n"},
        {"the url's credentials win over the origin's", OriginCredentials("http://h/", "a", "b"), "http://u:p@h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nAuthorization: Basic dTpw\r\n\r\n"},
        {"a url naming the user only takes the origin's password", OriginCredentials("http://h/", "a", "b"), "http://a@h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nAuthorization: Basic YTpi\r\n\r\n"},
        {"an Authorization given wins over the origin's", OriginCredentials("http://h/", "a", "b", {"Authorization: Bearer t"}),
         "http://h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nAuthorization: Bearer t\r\n\r\n"},
        {"the matching cookies in one field", WithCookies("h\tFALSE\t/\tFALSE\t0\ta\t1\n"
                                                          "h\tFALSE\t/d\tFALSE\t0\tb\t2\n"
                                                          "other\tFALSE\t/\tFALSE\t0\tc\t3\n"),
         "http://h/d/f",
         "GET /d/f HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent +
             "Host: h\r\nCookie: b=2; a=1\r\n\r\n"},
        {"no cookie field when none matches", WithCookies("other\tFALSE\t/\tFALSE\t0\tc\t3\n"), "http://h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent + "Host: h\r\n\r\n"},
        {"a Cookie given wins over the jar's", WithCookies("h\tFALSE\t/\tFALSE\t0\ta\t1\n", {"Cookie: mine=1"}),
         "http://h/",
         "GET / HTTP/1.1\r\n" + std::string(kAccept) + "Referer: h\r\n" + kAgent + "Host: h\r\nCookie: mine=1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetRequest asked;
        asked.url = c.url;
        // This governs the user's extra fields only. Stored credentials carry their own origin
        // inside the options, which is why their rows leave this empty.
        asked.fieldsOrigin = c.origin;
        // The request holds just a pointer, so the row must stay alive until the text is built.
        asked.options = &c.options;
        EXPECT_EQ(BuildGetRequest(asked), c.expected);
    }
}

TEST(RequestBuilder, ConnectNamesTheOriginAndTheProxysCredentialsOnly) {
    // The port is written out even when it is the default 443. The URL's own user and password are
    // left out, since this request is addressed to the proxy; an empty second argument means no
    // Proxy-Authorization field.
    EXPECT_EQ(BuildConnectRequest("https://u:p@h/x", ""),
              "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n" + std::string(kAgent) + "\r\n");
    // An IPv6 address keeps its brackets, which separate it from the port.
    EXPECT_EQ(BuildConnectRequest("https://[::1]:8443/x", "Basic eDp5"),
              "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n" + std::string(kAgent) +
                  "Proxy-Authorization: Basic eDp5\r\n\r\n");
}

TEST(RequestBuilder, TracesNeverShowCredentials) {
    // A scheme word such as Basic stays readable when a value follows it; a lone token is masked
    // entirely, as it may itself be the credential. Cookie values are masked to the end of the
    // line, attributes included. Names must match in full, so Set-Cookie2 is left alone, and a
    // last line without a line end is masked too. Spaces before the masked value shrink to one,
    // while the line end, \n or \r\n, is kept.
    struct Case {
        const char* header;
        const char* shown;
    } cases[] = {
        {"GET / HTTP/1.1\r\nAuthorization: Basic dTpw\r\nHost: h\r\n\r\n",
         "GET / HTTP/1.1\r\nAuthorization: Basic ****\r\nHost: h\r\n\r\n"},
        {"proxy-authorization:   Basic  eDp5\n", "proxy-authorization: Basic ****\n"},
        {"Cookie: a=1; b=2\r\n", "Cookie: ****\r\n"},
        {"Authorization: token\r\n", "Authorization: ****\r\n"},
        {"Set-Cookie2: kept\r\nX-Authorization-Hint: kept\r\n", "Set-Cookie2: kept\r\nX-Authorization-Hint: kept\r\n"},
        {"Cookie: last", "Cookie: ****"},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: session=s3cret; Path=/\r\n", "HTTP/1.1 200 OK\r\nSet-Cookie: ****\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(MaskCredentials(c.header), c.shown);
    }
}
