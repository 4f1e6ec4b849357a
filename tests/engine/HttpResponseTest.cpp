#include "engine/HttpResponse.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
const std::string kHeader =
    "HTTP/1.1 200 OK\r\n"
    "Content-Location: http://elsewhere/x\r\n"
    "content-length: 5\r\n"
    "Accept-Ranges:bytes\r\n"
    "X-Empty:\r\n"
    "X-Spaces:   two  words  \r\n"
    "Location: http://there/y\r\n"
    "\r\n";
}

TEST(HttpResponse, FieldsAreLookedUpByName) {
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"Content-Length", "5"},
        {"CONTENT-LENGTH", "5"},
        {"Accept-Ranges:", "bytes"},
        {"Accept-Ranges", "bytes"},
        {"Location", "http://there/y"},
        {"Content-Location", "http://elsewhere/x"},
        {"X-Spaces", "two  words"},
        {"X-Empty", ""},
        {"Missing", ""},
        {"Length", ""},  // no substring matches
        {"HTTP/1.1 200 OK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetVariableValue(kHeader, c.name), c.value);
    }
    EXPECT_FALSE(FindHeaderField(kHeader, "Missing").has_value());
    EXPECT_TRUE(FindHeaderField(kHeader, "X-Empty").has_value());
    // Content-Location alone is not a Location.
    EXPECT_EQ(GetVariableValue("HTTP/1.1 200 OK\r\nContent-Location: /x\r\n\r\n", "Location"), "");
    // Bare LF line ends.
    EXPECT_EQ(GetVariableValue("HTTP/1.0 200 OK\nContent-Length: 7\n\n", "Content-Length"), "7");
}

TEST(HttpResponse, StatusLine) {
    struct Case {
        const char* header;
        bool ok;
        int code;
        const char* reason;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true, 200, "OK"},
        {"HTTP/1.0 404 Not Found\r\n", true, 404, "Not Found"},
        {"HTTP/1.1 206 Partial Content\r\n", true, 206, "Partial Content"},
        {"HTTP/1.1 302\r\n", true, 302, ""},
        {"HTTP/1.1 2000 Big\r\n", false, 0, ""},
        {"HTTP/1.1 abc\r\n", false, 0, ""},
        {"ICY 200 OK\r\n", false, 0, ""},
        {"HTTP/1.1  200 OK\r\n", false, 0, ""},
        {"HTTP/11 200 OK\r\n", false, 0, ""},
        {"HTTP/1.1 200OK\r\n", false, 0, ""},
        {"http/1.1 200 OK\r\n", false, 0, ""},
        {" HTTP/1.1 200 OK\r\n", false, 0, ""},
        {"HTTP/2.0 200\n", true, 200, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const StatusLine s = ParseStatusLine(c.header);
        EXPECT_EQ(s.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(s.code, c.code);
            EXPECT_EQ(s.reason, c.reason);
        }
    }
}

TEST(HttpResponse, StatusLinePrefixes) {
    for (const char* start : {"", "H", "HTTP/", "HTTP/1.", "HTTP/1.1 2", "HTTP/1.1 200", "HTTP/1.1 200 OK\r\n"}) {
        SCOPED_TRACE(start);
        EXPECT_TRUE(CouldBeStatusLine(start));
    }
    for (const char* start : {"SSH-2.0-OpenSSH", "h", "HTTP/x", "HTTP/1.1 20x", "<html>", "\r\n"}) {
        SCOPED_TRACE(start);
        EXPECT_FALSE(CouldBeStatusLine(start));
    }
}

TEST(HttpResponse, MalformedFieldLines) {
    EXPECT_EQ(FindMalformedFieldLine(kHeader), "");
    EXPECT_EQ(FindMalformedFieldLine("HTTP/1.0 200 OK\nA: b\n\n"), "");
    struct Case {
        const char* header;
        const char* line;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 10\r\n\r\n", " Content-Length: 10"},
        {"HTTP/1.1 200 OK\r\nX-A: 1\r\n\tmore\r\n\r\n", "\tmore"},
        {"HTTP/1.1 200 OK\r\nContent-Length : 10\r\n\r\n", "Content-Length : 10"},
        {"HTTP/1.1 200 OK\r\nContent-Length\t: 10\r\n\r\n", "Content-Length\t: 10"},
        {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", "no colon here"},
        {"HTTP/1.1 200 OK\r\n: empty name\r\n\r\n", ": empty name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(FindMalformedFieldLine(c.header), c.line);
    }
}

TEST(HttpResponse, ContentLengthMustBeADecimalNumber) {
    EXPECT_EQ(ParseContentLength("0"), 0);
    EXPECT_EQ(ParseContentLength(" 1000 "), 1000);
    EXPECT_EQ(ParseContentLength("5368709120"), 5368709120LL);  // beyond 4 GiB
    // Up to 1 EiB: beyond, no sum of a size and an offset is safe from overflow.
    EXPECT_EQ(ParseContentLength("1152921504606846976"), kMaxFileBytes);
    for (const char* bad : {"", "-1", "+5", "12abc", "1 2", "0x10", "1152921504606846977", "9223372036854775807",
                            "9223372036854775808", "1e6"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseContentLength(bad).has_value());
    }
}

TEST(HttpResponse, TheSizeInA416) {
    EXPECT_EQ(ParseUnsatisfiedRange("bytes */50000"), 50000);
    EXPECT_EQ(ParseUnsatisfiedRange(" Bytes * / 7 "), 7);
    for (const char* bad : {"", "bytes */", "bytes 0-5/6", "bytes */x", "*/5", "bytes */9223372036854775807"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseUnsatisfiedRange(bad).has_value());
    }
}

TEST(HttpResponse, ContentRange) {
    ContentRange r = ParseContentRange("bytes 200000-400000/1000003");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.start, 200000);
    EXPECT_EQ(r.end, 400000);
    EXPECT_TRUE(ParseContentRange("Bytes 0-0/*").ok);
    for (const char* bad : {"", "bytes */1000", "bytes 5-4/10", "bytes 0-10/10", "items 0-1/2", "bytes 1-2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseContentRange(bad).ok);
    }
}

TEST(HttpResponse, Chunked) {
    EXPECT_TRUE(IsChunked("chunked"));
    EXPECT_TRUE(IsChunked(" Chunked "));
    EXPECT_TRUE(IsChunked("gzip, chunked"));
    EXPECT_FALSE(IsChunked("chunked, gzip"));
    EXPECT_FALSE(IsChunked("identity"));
}

TEST(HttpResponse, HeaderEndIsFoundAcrossPieces) {
    const std::string full = "HTTP/1.1 200 OK\r\nA: b\r\n\r\nBODY";
    const std::size_t expected = full.find("BODY");
    // Every split into two pieces, also inside the blank line.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        HeaderEndScanner scanner;
        const std::string_view a = std::string_view(full).substr(0, cut);
        const std::string_view b = std::string_view(full).substr(cut);
        const std::size_t inA = scanner.Scan(a);
        if (cut >= expected) {
            EXPECT_EQ(inA, expected);
        } else {
            EXPECT_EQ(inA, std::string_view::npos);
            EXPECT_EQ(scanner.Scan(b), expected - cut);
        }
    }
    HeaderEndScanner lf;
    EXPECT_EQ(lf.Scan("HTTP/1.0 200 OK\nA: b\n\nx"), 22u);
    HeaderEndScanner none;
    EXPECT_EQ(none.Scan("HTTP/1.1 200 OK\r\nA: b\r\n\rx\r\n"), std::string_view::npos);
}

TEST(HttpResponse, KeepsConnectionOpen) {
    const struct {
        const char* header;
        bool open;
    } cases[] = {
        {"HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n", true},
        {"HTTP/1.1 206 Partial Content\r\nConnection: keep-alive\r\n", true},
        {"HTTP/1.1 206 Partial Content\r\nConnection: Close\r\n", false},
        {"HTTP/1.1 206 Partial Content\r\nConnection: upgrade, close\r\n", false},
        {"HTTP/1.1 206 Partial Content\r\nConnection: keep-alive\r\nConnection: close\r\n", false},
        {"HTTP/1.0 206 Partial Content\r\nConnection: keep-alive\r\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::KeepsConnectionOpen(c.header), c.open) << c.header;
}
