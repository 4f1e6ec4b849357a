#include "engine/Url.h"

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
        {"https://secure.example/x", "https", "secure.example", 80, "/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ParsedUrl u = ParseUrl(c.url);
        ASSERT_TRUE(u.ok) << u.error;
        EXPECT_EQ(u.scheme, c.scheme);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.target, c.target);
    }
}

TEST(Url, RejectsMalformed) {
    for (const char* url : {"", "http://", "http:///x", "http://h:0/", "http://h:65536/", "http://h:8x/",
                            "http://user:pw@h/", "http://a b/"}) {
        SCOPED_TRACE(url);
        const ParsedUrl u = ParseUrl(url);
        EXPECT_FALSE(u.ok);
        EXPECT_FALSE(u.error.empty());
    }
}

TEST(Url, HostFieldCarriesPortOnlyWhenNot80) {
    EXPECT_EQ(HostFieldValue(ParseUrl("http://h/x")), "h");
    EXPECT_EQ(HostFieldValue(ParseUrl("http://h:80/x")), "h");
    EXPECT_EQ(HostFieldValue(ParseUrl("http://h:8080/x")), "h:8080");
    EXPECT_EQ(GetHostFromURL("http://h:8080/x"), "h:8080");
    EXPECT_EQ(GetHostFromURL("http://h/x"), "h");
}

TEST(Url, RequestTargetIsPercentEncodedAsUtf8) {
    EXPECT_EQ(GetPathFromURL("http://h/Espa\xC3\xB1ol file.exe"), "/Espa%C3%B1ol%20file.exe");
    EXPECT_EQ(GetPathFromURL("http://h/a%20b?q=1 2"), "/a%20b?q=1%202");
    EXPECT_EQ(GetPathFromURL("http://h/tab\there\x7F"), "/tab%09here%7F");
    EXPECT_EQ(GetPathFromURL("http://h"), "/");
    EXPECT_EQ(GetPathFromURL("http://h/x y", true), "http://h/x%20y");
}

TEST(Url, ResolvesLocations) {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.location);
        EXPECT_EQ(ResolveLocation(c.base, c.location), c.result);
    }
}

TEST(Url, FileNameIsTheLastSegment) {
    EXPECT_EQ(GetFileNameFromURL("http://h/dir/file.zip"), "file.zip");
    EXPECT_EQ(GetFileNameFromURL("http://h/get.php?id=3"), "get.php?id=3");
    EXPECT_EQ(GetFileNameFromURL("http://h/dir/"), "");
    EXPECT_EQ(GetFileNameFromURL("http://host.example"), "host.example");
    EXPECT_EQ(GetFileNameFromURL("nohost"), "");
    EXPECT_EQ(GetFileNameFromURL("http://h/f.txt#x/y"), "f.txt");
}
