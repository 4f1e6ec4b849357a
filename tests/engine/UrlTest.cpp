/*
 * Checks the URL functions on strings alone, with no server or connection involved. Parsing splits
 * an address into scheme, host, port, target and user information, and the Host field and the
 * origin key are built from that result. The other functions take the text itself: they mask or
 * drop the login, encode the request target, resolve a redirect or find a file name. Most tests
 * walk a table of inputs with their expected results, and no state passes from one test to
 * another.
 */
#include "engine/Url.h"
#include "engine/FileNames.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(Url, ParsesHostPortAndTarget) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* target;
    } cases[] = {
        {"http://example.com/a/b.zip", "http", "example.com", 80, "/a/b.zip"},
        {"  http://example.com/a/b.zip  ", "http", "example.com", 80, "/a/b.zip"},
        {"HTTP://Example.com/x", "http", "Example.com", 80, "/x"},
        {"hTtP://h/x", "http", "h", 80, "/x"},
        {"http://127.0.0.1:8080/f?x=1&y=/2", "http", "127.0.0.1", 8080, "/f?x=1&y=/2"},
        {"http://h", "http", "h", 80, "/"},
        {"http://h?q=1", "http", "h", 80, "/?q=1"},
        {"http://h/", "http", "h", 80, "/"},
        {"http://h:/x", "http", "h", 80, "/x"},
        {"example.com/file", "http", "example.com", 80, "/file"},
        {"http://h/f#frag", "http", "h", 80, "/f"},
        {"https://secure.example/x", "https", "secure.example", 443, "/x"},
        {"HTTPS://secure.example:8443", "https", "secure.example", 8443, "/"},
        {"http://[::1]:8080/f", "http", "::1", 8080, "/f"},
        {"https://[2001:db8::7]/a", "https", "2001:db8::7", 443, "/a"},
        {"http://[::ffff:127.0.0.1]", "http", "::ffff:127.0.0.1", 80, "/"},
        {"http://user:pass@h:81/x", "http", "h", 81, "/x"},
        {"http://a@b:p%40ss@h/x", "http", "h", 80, "/x"},
        {"http://espa\xC3\xB1" "a.test:81/f", "http", "xn--espaa-rta.test", 81, "/f"},
        {"https://B\xC3\xBC" "cher.example/", "https", "xn--bcher-kva.example", 443, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ParsedUrl u = ParseUrl(c.url);
        // Asserted, because the parts mean nothing once parsing has failed; the parser's own
        // message is shown then.
        ASSERT_TRUE(u.ok) << u.error;
        EXPECT_EQ(u.scheme, c.scheme);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.target, c.target);
    }
}

TEST(Url, RejectsMalformed) {
    // Ports run from 1 to 65535, so 0 and 65536 are both refused, as is "8x", which starts like a
    // number. Brackets must hold an IPv6 address and be closed, with nothing but a port or the
    // path after them. User information does not make up for a missing host.
    for (const char* url : {"", "http://", "http:///x", "http://h:0/", "http://h:65536/", "http://h:8x/",
                            "http://a b/", "http://[::1/", "http://[nothex]/", "http://[::1]x/",
                            "http://[::1]:0/", "http://u:p@/x", "http://h[1]/"}) {
        SCOPED_TRACE(url);
        const ParsedUrl u = ParseUrl(url);
        EXPECT_FALSE(u.ok);
        EXPECT_FALSE(u.error.empty());
    }
}

TEST(Url, HostFieldCarriesPortOnlyWhenNotTheSchemes) {
    struct Case {
        const char* url;
        const char* field;
    } cases[] = {
        {"http://h/x", "h"},
        {"http://h:80/x", "h"},
        {"http://h:8080/x", "h:8080"},
        {"https://h/x", "h"},
        {"https://h:443/x", "h"},
        {"https://h:80/x", "h:80"},
        {"http://[::1]:8080/f", "[::1]:8080"},
        {"http://[::1]/f", "[::1]"},
        {"http://u:p@h/", "h"},
    };
    for (const Case& c : cases) EXPECT_EQ(HostFieldValue(ParseUrl(c.url)), c.field) << c.url;
    // The same value straight from the text, without a parsed URL in between.
    EXPECT_EQ(GetHostFromURL("http://h:8080/x"), "h:8080");
    EXPECT_EQ(GetHostFromURL("http://h/x"), "h");
    EXPECT_EQ(GetHostFromURL("http://[::1]:8080/x"), "[::1]:8080");
    EXPECT_EQ(GetHostFromURL("https://u:p@h:443/x"), "h");
}

TEST(Url, UserInformationIsParsedAndDecoded) {
    // The last "@" ends the user information and the first ":" within it ends the user name.
    // Decoding comes after that split, so the escaped "%40" and "%3A" separate nothing: the user
    // is "a@b" and the password "p:ss@w".
    const ParsedUrl u = ParseUrl("http://a%40b:p%3Ass@w@h/x");
    ASSERT_TRUE(u.ok) << u.error;
    EXPECT_TRUE(u.hasUserInfo);
    EXPECT_EQ(u.user, "a@b");
    EXPECT_EQ(u.password, "p:ss@w");
    EXPECT_EQ(ParseUrl("http://solo@h/").user, "solo");
    EXPECT_EQ(ParseUrl("http://solo@h/").password, "");
    EXPECT_FALSE(ParseUrl("http://h/").hasUserInfo);
    // The key has scheme and host in lower case, the port written out even when it is the default,
    // and no login. Different spellings of one server therefore give the same key.
    EXPECT_EQ(OriginKey(ParseUrl("HTTP://U:P@Host/x")), "http://host:80");
    EXPECT_EQ(OriginKey(ParseUrl("https://[::1]/x")), "https://[::1]:443");
}

TEST(Url, PasswordIsMaskedForEveryDisplay) {
    // The mask is three stars whatever the password's length, and reaches from the first ":" of
    // the user information to its last "@", so "se@cr:et" is hidden whole. A ":" before a port or
    // inside the query is no password, and text that is not a URL comes back unchanged.
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://user:secret@h/f", "http://user:***@h/f"},
        {"https://user:se@cr:et@h:8443/f?q=1", "https://user:***@h:8443/f?q=1"},
        {"http://user@h/f", "http://user@h/f"},
        {"http://h/f?mail=a:b@c", "http://h/f?mail=a:b@c"},
        {"user:secret@h/f", "user:***@h/f"},
        {"http://proxy.example:3128", "http://proxy.example:3128"},
        {"not a url", "not a url"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskPassword(c.url), c.shown) << c.url;
}

TEST(Url, UserInformationCanBeDroppedWholeAndNothingElse) {
    // A password that is already masked is dropped like a real one, and the port stays.
    EXPECT_EQ(UrlWithoutUserInfo("http://user:***@h:81/f"), "http://h:81/f");
    EXPECT_EQ(UrlWithoutUserInfo("https://u@[::1]/f"), "https://[::1]/f");
    EXPECT_EQ(UrlWithoutUserInfo("http://h/f?mail=a:b@c"), "http://h/f?mail=a:b@c");
    EXPECT_EQ(UrlWithoutUserInfo("http://h"), "http://h");
}

TEST(Url, BasicCredentialsAreBase64OfUserColonPassword) {
    EXPECT_EQ(BasicCredentials("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // These three cover the endings of Base64: "a:b" is 3 bytes and needs no padding, "ab:c" is 4
    // and gets "==", "ab:cd" is 5 and gets "=".
    EXPECT_EQ(BasicCredentials("a", "b"), "Basic YTpi");
    EXPECT_EQ(BasicCredentials("ab", "c"), "Basic YWI6Yw==");
    EXPECT_EQ(BasicCredentials("ab", "cd"), "Basic YWI6Y2Q=");
}

TEST(Url, RequestTargetIsPercentEncodedAsUtf8) {
    EXPECT_EQ(GetPathFromURL("http://h/Espa\xC3\xB1ol file.exe"), "/Espa%C3%B1ol%20file.exe");
    // An escape already in the URL stays as it is, so "%20" does not become "%2520", while the
    // bare space in the query is encoded.
    EXPECT_EQ(GetPathFromURL("http://h/a%20b?q=1 2"), "/a%20b?q=1%202");
    // The input holds a tab followed by "here", and ends in the DEL character. Control characters
    // are escaped like spaces.
    EXPECT_EQ(GetPathFromURL("http://h/tab\there\x7F"), "/tab%09here%7F");
    EXPECT_EQ(GetPathFromURL("http://h"), "/");
    // With true the scheme and host come before the path, as a request to an HTTP proxy needs
    // them. The user information is left out of that form.
    EXPECT_EQ(GetPathFromURL("http://h/x y", true), "http://h/x%20y");
    EXPECT_EQ(GetPathFromURL("http://u:p@h:8080/x", true), "http://h:8080/x");
    EXPECT_EQ(GetPathFromURL("http://[::1]/x", true), "http://[::1]/x");
}

// A "%" that starts no escape goes out as %25, and the file keeps the name typed.
TEST(Url, BarePercentIsEscapedAndTheNameKeepsIt) {
    // An escape needs two hex digits, so the "%" in "/a%2" and in "%zz" is escaped, while "%41"
    // passes through.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/100%.bin", "/100%25.bin"},   {"http://h/100%25.bin", "/100%25.bin"},
        {"http://h/a%2", "/a%252"},             {"http://h/%", "/%25"},
        {"http://h/%zz%41", "/%25zz%41"},       {"http://h/f?p=5%&q=%e9", "/f?p=5%25&q=%e9"},
    };
    for (const auto& [url, target] : cases) EXPECT_EQ(GetPathFromURL(url), target) << url;
    // Both spellings stand for the same name: the bare "%" is kept and "%25" is decoded to it.
    EXPECT_EQ(FileNameFromUrl("http://h/100%.bin"), "100%.bin");
    EXPECT_EQ(FileNameFromUrl("http://h/100%25.bin"), "100%.bin");
}

TEST(Url, ResolvesLocations) {
    // A relative location replaces what follows the last slash of the base path: "../e" on
    // "/b/c/d" starts in "/b/c/", goes up to "/b/" and gives "/b/e". Further ".." steps stop at
    // the root. A location that starts with "//" takes only the scheme from the base, so the
    // base's login goes along with "c" but not with "//b/c".
    struct Case {
        const char* base;
        const char* location;
        const char* result;
    } cases[] = {
        {"http://a/b/c/d?q", "http://other/x", "http://other/x"},
        {"http://a/b/c/d?q", "HTTPS://other/x", "HTTPS://other/x"},
        {"http://a/b/c/d?q", "//other/x", "http://other/x"},
        {"http://a:81/b/c/d?q", "/x/y", "http://a:81/x/y"},
        {"http://a/b/c/d?q", "e", "http://a/b/c/e"},
        {"http://a/b/c/d?q", "e/f?z=1", "http://a/b/c/e/f?z=1"},
        {"http://a/b/c/d?q", "../e", "http://a/b/e"},
        {"http://a/b/c/d?q", "../../../../e", "http://a/e"},
        {"http://a/b/c/d?q", "./", "http://a/b/c/"},
        {"http://a/b/c/d?q", "?r", "http://a/b/c/d?r"},
        {"http://a", "e", "http://a/e"},
        {"a/b", "/c", "http://a/c"},
        {"http://u:p@a/b", "c", "http://u:p@a/c"},
        {"http://u:p@a/b", "//b/c", "http://b/c"},
        {"https://[::1]:8443/b", "/c", "https://[::1]:8443/c"},
        {"http://a/b", "https://a/c", "https://a/c"},
        {"https://a/b", "//b/c", "https://b/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.location);
        EXPECT_EQ(ResolveLocation(c.base, c.location), c.result);
    }
}

TEST(Url, FileNameIsTheLastSegment) {
    EXPECT_EQ(GetFileNameFromURL("http://h/dir/file.zip"), "file.zip");
    // The query counts as part of the name here.
    EXPECT_EQ(GetFileNameFromURL("http://h/get.php?id=3"), "get.php?id=3");
    EXPECT_EQ(GetFileNameFromURL("http://h/dir/"), "");
    // With no path, the host is what follows the last slash.
    EXPECT_EQ(GetFileNameFromURL("http://host.example"), "host.example");
    EXPECT_EQ(GetFileNameFromURL("nohost"), "");
    // The fragment is cut before the last slash is looked for; otherwise the result would be "y".
    EXPECT_EQ(GetFileNameFromURL("http://h/f.txt#x/y"), "f.txt");
    // The login must not end up in a file name when the host serves as one.
    EXPECT_EQ(GetFileNameFromURL("http://user:pw@host.example"), "host.example");
}
