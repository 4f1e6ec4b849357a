/*
 * Feeds hand-written header blocks to CheckResponse, together with a description of the request
 * they answer, and compares the decision that comes back. No server takes part: the header is a
 * string, and the request is an AskedRequest put together by small builders that take and return
 * it by value, so they can be nested. Refusals go through Check, which compares verdict, number
 * and text, while the table of accepted framings compares the body's coding and lengths field by
 * field. Rows that break two rules at once pin down which rule is applied first.
 */
#include "engine/ResponseCheck.h"

#include <gtest/gtest.h>

#include "engine/EngineErrors.h"

using namespace engine;
using Verdict = ResponseDecision::Verdict;

namespace {

// The plain request the other builders start from. Fields left alone keep their defaults, and the
// tables count on them: a 302 with a Location yields Redirect for this request, so redirections
// are followed unless a row says otherwise.
AskedRequest Whole() {
    AskedRequest a;
    a.urlShown = "http://h/f";
    return a;
}

// The end is the first byte not wanted, while Content-Range names the last byte sent: Range(100,
// 200) is answered by "bytes 100-199". An end of 0 leaves the range open.
AskedRequest Range(std::int64_t start, std::int64_t end) {
    AskedRequest a = Whole();
    a.ranged = true;
    a.rangeStart = start;
    a.rangeEnd = end;
    return a;
}

// Adds what is remembered of the file's version. The request comes in by value, so this can wrap
// Range or Whole; rows that hold only one validator pass "" for the other.
AskedRequest Versioned(AskedRequest a, const char* etag, const char* lastModified) {
    a.validators.etag = etag;
    a.validators.lastModified = lastModified;
    return a;
}

// The size known from earlier. Only the rows about a 416 set it, since there it decides between a
// changed file and a plain refusal.
AskedRequest Sized(AskedRequest a, std::int64_t size) {
    a.validators.size = size;
    return a;
}

// With a proxy in between, a 407 or 502 is reported as ErrProxy and quotes proxyShown, while a 404
// still counts as the server's own answer.
AskedRequest ViaProxy() {
    AskedRequest a = Whole();
    a.throughPlainProxy = true;
    a.proxyShown = "proxy p:3128";
    return a;
}

// For this request a 302 with a Location is accepted as an ordinary body instead of giving
// Redirect.
AskedRequest NoRedirects() {
    AskedRequest a = Whole();
    a.followRedirects = false;
    return a;
}

// The header is a bare pointer, so text built at run time has to outlive its row.
// VersionsAndRanges keeps such strings in locals declared ahead of its table.
struct Case {
    const char* name;
    const char* header;
    AskedRequest asked;
    Verdict verdict;
    // Compared for StartOver and OneConnection as well as for Fail. In Accept and Redirect rows
    // the 0 is only a filler that Check does not read.
    std::int32_t number;  // for a refusal
    const char* text;     // its text, or a part of it ("" for any)
};

// Stops after the verdict when nothing was refused. An empty text matches any message because
// find("") returns 0. The checks are EXPECTs, so the caller's loop goes on to its next row after a
// mismatch.
void Check(const Case& c, const ResponseDecision& d) {
    EXPECT_EQ(static_cast<int>(d.verdict), static_cast<int>(c.verdict));
    if (c.verdict == Verdict::Accept || c.verdict == Verdict::Redirect) return;
    EXPECT_EQ(d.number, c.number);
    EXPECT_NE(d.text.find(c.text), std::string::npos) << d.text;
}

}  // namespace

TEST(ResponseCheck, StatusProxyAndRedirection) {
    // Some rows settle an order: a malformed line fails the response even when a usable Location
    // came before it, and a 301 without a Location becomes a failure that carries its own status
    // as the number. The two 407 rows differ only in the request, which decides whether proxy or
    // server gets the blame.
    const Case cases[] = {
        {"no status line", "ICY 200 OK\r\n\r\n", Whole(), Verdict::Fail, ErrBadResponse, "no HTTP status line"},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", Whole(), Verdict::Fail, 404, "HTTP 404 Not Found"},
        {"no reason", "HTTP/1.1 500\r\n\r\n", Whole(), Verdict::Fail, 500, "HTTP 500"},
        {"too many requests", "HTTP/1.1 429 Too Many Requests\r\n\r\n", Whole(), Verdict::Fail, 429, "HTTP 429"},
        {"the proxy's own 407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", ViaProxy(), Verdict::Fail,
         ErrProxy, "The proxy p:3128 answered HTTP 407 Proxy Authentication Required for http://h/f"},
        {"the proxy's 502", "HTTP/1.1 502 Bad Gateway\r\n\r\n", ViaProxy(), Verdict::Fail, ErrProxy,
         "The proxy p:3128 answered HTTP 502"},
        {"a 407 without a proxy is the server's", "HTTP/1.1 407 X\r\n\r\n", Whole(), Verdict::Fail, 407, "HTTP 407 X"},
        {"the server's 404 through a proxy", "HTTP/1.1 404 No\r\n\r\n", ViaProxy(), Verdict::Fail, 404, "HTTP 404 No"},
        {"folded line", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\n\r\n", Whole(), Verdict::Fail, ErrBadResponse,
         "Malformed header line from server: \" b\""},
        {"a malformed line fails before a redirection", "HTTP/1.1 302 F\r\nLocation: /x\r\nbad line\r\n\r\n", Whole(),
         Verdict::Fail, ErrBadResponse, "Malformed header line"},
        {"redirection", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", Whole(), Verdict::Redirect, 0, ""},
        {"redirection without Location", "HTTP/1.1 301 Moved\r\n\r\n", Whole(), Verdict::Fail, 301, "HTTP 301 Moved"},
        {"Location on a 200 is no redirection", "HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 1\r\n\r\n",
         Whole(), Verdict::Accept, 0, ""},
        {"a redirection not followed is the body", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 3\r\n\r\n",
         NoRedirects(), Verdict::Accept, 0, ""},
        {"a 404 not followed still fails", "HTTP/1.1 404 N\r\n\r\n", NoRedirects(), Verdict::Fail, 404, "HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Check(c, CheckResponse(c.header, c.asked));
    }
    // The location comes back without the blanks around it and still relative, so joining it to
    // the request's URL is left to the caller.
    EXPECT_EQ(CheckResponse("HTTP/1.1 307 T\r\nLocation:  ../y?z \r\n\r\n", Whole()).location, "../y?z");
}

TEST(ResponseCheck, Framing) {
    struct Framing {
        const char* name;
        const char* header;
        AskedRequest asked;
        bool chunked;
        // A bodyRemaining of -1 means that the length is not known beforehand; contentLength is 0
        // in those rows, so it cannot tell an unknown length from an empty body. A 204 or 205 has
        // 0 in both without any Content-Length. The row with 5000000000 needs 64 bits: cut to 32
        // it would become 705032704.
        std::int64_t bodyRemaining, contentLength;
    } accepted[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", Whole(), false, 10, 10},
        {"until the close", "HTTP/1.0 200 OK\r\n\r\n", Whole(), false, -1, 0},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", Whole(), true, -1, 0},
        {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n",
         Whole(), true, -1, 0},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", Whole(), false, 0, 0},
        {"reset content", "HTTP/1.1 205 Reset\r\n\r\n", Whole(), false, 0, 0},
        {"equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n", Whole(), false, 4, 4},
        {"beyond 2 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n", Whole(), false, 5000000000,
         5000000000},
    };
    for (const Framing& c : accepted) {
        SCOPED_TRACE(c.name);
        const ResponseDecision d = CheckResponse(c.header, c.asked);
        // The framing fields are compared only for an accepted response. A failure here ends the
        // whole test, the refused rows below included, and prints the refusal's text as the
        // reason.
        ASSERT_EQ(static_cast<int>(d.verdict), static_cast<int>(Verdict::Accept)) << d.text;
        EXPECT_EQ(d.chunked, c.chunked);
        EXPECT_EQ(d.bodyRemaining, c.bodyRemaining);
        EXPECT_EQ(d.contentLength, c.contentLength);
    }
    // A repeated Content-Length is tolerated only when the values agree: 4 and 4 passed above, 4
    // and 5 fail here.
    const Case refused[] = {
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", Whole(), Verdict::Fail, ErrBadContentLength,
         "Bad Content-Length \"12x\""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Whole(), Verdict::Fail,
         ErrBadContentLength, "Bad Content-Length"},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", Whole(),
         Verdict::Fail, ErrBadContentLength, "Bad Content-Length"},
        {"a coding we cannot undo", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", Whole(), Verdict::Fail,
         ErrBadResponse, "Unsupported transfer coding \"gzip\""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Check(c, CheckResponse(c.header, c.asked));
    }
}

TEST(ResponseCheck, VersionsAndRanges) {
    // Left without the closing blank line so that further fields can be appended; each string
    // built from it adds that line itself. Both ends of 100-199 count, hence the Content-Length of
    // 100.
    const char* k206 = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n";
    const std::string range = std::string(k206) + "\r\n";
    const std::string tagged = std::string(k206) + "ETag: \"b\"\r\n\r\n";
    const std::string dated = std::string(k206) + "Last-Modified: Tue, 01 Jan 2030 00:00:00 GMT\r\n\r\n";
    const std::string taggedAndDated =
        std::string(k206) + "ETag: \"a\"\r\nLast-Modified: Tue, 01 Jan 2030 00:00:00 GMT\r\n\r\n";
    // Same tag text as the "a" asked for, but marked weak, which does not prove equal bytes. It is
    // treated like a part without the ETag.
    const std::string weak = std::string(k206) + "ETag: W/\"a\"\r\n\r\n";
    // Differs from the date in the strings above, so it stands for another version wherever the
    // date decides. Where both sides have the tag "a", the differing date is ignored.
    const char* jan = "Mon, 01 Jan 2029 00:00:00 GMT";
    // The version is judged before the range: a 200 with another ETag gives StartOver, not the
    // OneConnection that a 200 to a range gives otherwise. A 206 must repeat the validator, as its
    // bytes join others already fetched; a 200 need not. A chunked part is accepted only if its
    // Content-Range ends where the request did: asked for 100 to 200, 100-199 passes and 100-149
    // fails.
    const Case cases[] = {
        {"the asked range", range.c_str(), Range(100, 200), Verdict::Accept, 0, ""},
        {"an open range", range.c_str(), Range(100, 0), Verdict::Accept, 0, ""},
        {"the same tag", tagged.c_str(), Versioned(Range(100, 200), "\"b\"", ""), Verdict::Accept, 0, ""},
        {"another tag", tagged.c_str(), Versioned(Range(100, 200), "\"a\"", ""), Verdict::StartOver, ErrFileChanged,
         "The file changed on the server (ETag \"b\")"},
        {"another date", dated.c_str(), Versioned(Range(100, 200), "", jan), Verdict::StartOver, ErrFileChanged,
         "(Last-Modified Tue, 01 Jan 2030 00:00:00 GMT)"},
        {"a date is not held against a tag", taggedAndDated.c_str(), Versioned(Range(100, 200), "\"a\"", jan), Verdict::Accept,
         0, ""},
        // A server that ignores If-Range may send a part of another version
        // without the validator, or with a weak one: not ours.
        {"a part without the tag", range.c_str(), Versioned(Range(100, 200), "\"a\"", jan), Verdict::StartOver,
         ErrFileChanged, "The file changed on the server (a part came without the ETag \"a\")"},
        {"a part with the tag weakened", weak.c_str(),
         Versioned(Range(100, 200), "\"a\"", ""), Verdict::StartOver, ErrFileChanged, "without the ETag"},
        {"a part without the date", range.c_str(), Versioned(Range(100, 200), "", jan), Verdict::StartOver,
         ErrFileChanged, "without the Last-Modified"},
        {"the whole file need not repeat them", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n",
         Versioned(Whole(), "\"a\"", jan), Verdict::Accept, 0, ""},
        {"another version fails before a refused range", "HTTP/1.1 200 OK\r\nETag: \"b\"\r\n\r\n",
         Versioned(Range(100, 200), "\"a\"", ""), Verdict::StartOver, ErrFileChanged, "ETag"},
        {"the whole file to a range", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", Range(100, 200),
         Verdict::OneConnection, ErrRangeIgnored, "Server sent the whole file where a range was asked for"},
        {"another success to a range", "HTTP/1.1 203 N\r\n\r\n", Range(100, 200), Verdict::Fail, ErrRangeRefused,
         "(HTTP 203 instead of 206)"},
        {"a range past the end", "HTTP/1.1 416 Range Not Satisfiable\r\n\r\n", Range(100, 200), Verdict::Fail, 416,
         "HTTP 416"},
        // The size a 416 names is the file's now: another size, another version.
        {"a range past the end of a shrunk file", "HTTP/1.1 416 R\r\nContent-Range: bytes */50\r\n\r\n",
         Sized(Range(100, 200), 1000), Verdict::StartOver, ErrFileChanged,
         "The file changed on the server: it has 50 bytes now, 1000 when the download began"},
        {"a 416 of the same size", "HTTP/1.1 416 R\r\nContent-Range: bytes */1000\r\n\r\n",
         Sized(Range(100, 200), 1000), Verdict::Fail, 416, "HTTP 416"},
        {"a 416 of an unknown file", "HTTP/1.1 416 R\r\nContent-Range: bytes */50\r\n\r\n", Range(100, 200),
         Verdict::Fail, 416, "HTTP 416"},
        {"another start", range.c_str(), Range(50, 200), Verdict::Fail, ErrRangeRefused,
         "Server sent another range than asked for (Content-Range \"bytes 100-199/1000\", asked from 50)"},
        {"no Content-Range", "HTTP/1.1 206 P\r\n\r\n", Range(100, 200), Verdict::Fail, ErrRangeRefused,
         "another range"},
        {"a part unasked", range.c_str(), Whole(), Verdict::Fail, ErrRangeRefused, "another range"},
        {"a part from zero unasked", "HTTP/1.1 206 P\r\nContent-Range: bytes 0-9/100\r\n\r\n", Whole(), Verdict::Fail,
         ErrRangeRefused, "a part of the file where the whole was asked for"},
        {"the whole as a part unasked", "HTTP/1.1 206 P\r\nContent-Range: bytes 0-99/100\r\n\r\n", Whole(),
         Verdict::Accept, 0, ""},
        {"a length against the range", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 300\r\n\r\n",
         Range(100, 200), Verdict::Fail, ErrBadResponse, "Content-Length 300 disagrees with the range sent"},
        {"chunked, open range", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nTransfer-Encoding: chunked\r\n\r\n",
         Range(100, 0), Verdict::Fail, ErrBadResponse, "chunked range that may run past its end"},
        {"chunked, shorter than asked", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-149/1000\r\nTransfer-Encoding: chunked\r\n\r\n",
         Range(100, 200), Verdict::Fail, ErrBadResponse, "chunked range"},
        {"chunked, the range asked", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nTransfer-Encoding: chunked\r\n\r\n",
         Range(100, 200), Verdict::Accept, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Check(c, CheckResponse(c.header, c.asked));
    }
    // A range's body is its Content-Range; unasked, it is the file's length.
    EXPECT_EQ(CheckResponse("HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\n\r\n", Range(100, 200)).bodyRemaining, 100);
    // A 206 nobody asked for is accepted when it covers everything: 0-99 of 100 is 99 - 0 + 1 =
    // 100 bytes, so both lengths are 100 although no Content-Length was sent.
    const ResponseDecision whole = CheckResponse("HTTP/1.1 206 P\r\nContent-Range: bytes 0-99/100\r\n\r\n", Whole());
    EXPECT_EQ(whole.bodyRemaining, 100);
    EXPECT_EQ(whole.contentLength, 100);
}
