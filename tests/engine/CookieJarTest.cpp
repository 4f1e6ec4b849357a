/*
 * Parses cookie files in the Netscape format from string streams and checks what a jar sends for a
 * URL. One test puts many URLs to a single jar at a fixed time, so that each rule is seen beside
 * the others; the other feeds single bad lines and expects each to be counted and left out.
 */
#include "engine/CookieJar.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace engine;

namespace {

// Lies between the two expiry times in the jar, 1700000000 and 1900000000, so one cookie has
// expired and one has not, whatever the real date.
constexpr std::int64_t kNow = 1'800'000'000;

// One jar for every matching rule: which cookies a URL gets at kNow.
constexpr const char* kJar =
    "# Netscape HTTP Cookie File\n"
    "\n"
    "example.test\tFALSE\t/\tFALSE\t0\thost\t1\n"
    ".example.test\tTRUE\t/\tFALSE\t0\tdomain\t2\n"
    "example.test\tFALSE\t/docs\tFALSE\t0\tdocs\t3\n"
    "example.test\tFALSE\t/docs/\tFALSE\t0\tdocsslash\t4\n"
    "example.test\tFALSE\t/\tTRUE\t0\tsecure\t5\n"
    "example.test\tFALSE\t/\tFALSE\t1700000000\texpired\t6\n"
    "example.test\tFALSE\t/\tFALSE\t1900000000\tlater\t7\n"
    "#HttpOnly_example.test\tFALSE\t/\tFALSE\t0\thttponly\t8\n"
    "other.test\tFALSE\t/\tFALSE\t0\tother\t9\n"
    "127.0.0.1\tTRUE\t/\tFALSE\t0\taddress\t10\r\n"
    "example.test\tFALSE\t/\tFALSE\t0\tempty\t\n";

TEST(CookieJar, MatchesDomainPathExpiryAndSecure) {
    std::istringstream in(kJar);
    int skipped = -1;
    const CookieJar jar = CookieJar::Parse(in, &skipped);
    EXPECT_EQ(skipped, 0);
    // The expired cookie is among the 11: Parse keeps it, and HeaderFor leaves it out by the time
    // it is given. The heading and the blank line are neither cookies nor skipped lines.
    EXPECT_EQ(jar.Cookies().size(), 11u);
    // Longer paths come first, and equal ones keep the order of the file, so /docs/a gets
    // docsslash, docs and then host. A path matches only up to a slash, which keeps docs from
    // /docsx, and a domain only at a dot, which keeps domain from badexample.test.
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.test/f", "host=1; domain=2; later=7; httponly=8; empty="},
        {"https://example.test/f", "host=1; domain=2; secure=5; later=7; httponly=8; empty="},
        {"http://EXAMPLE.test:8080/f", "host=1; domain=2; later=7; httponly=8; empty="},
        {"http://www.example.test/f", "domain=2"},
        {"http://a.b.example.test/f", "domain=2"},
        {"http://badexample.test/f", ""},
        {"http://example.test/docs", "docs=3; host=1; domain=2; later=7; httponly=8; empty="},
        {"http://example.test/docs/a?x=/y", "docsslash=4; docs=3; host=1; domain=2; later=7; httponly=8; empty="},
        {"http://example.test/docsx", "host=1; domain=2; later=7; httponly=8; empty="},
        {"http://other.test/", "other=9"},
        {"http://sub.other.test/", ""},
        {"http://127.0.0.1/", "address=10"},
        {"not a url", ""},
    };
    for (const auto& [url, header] : cases) EXPECT_EQ(jar.HeaderFor(url, kNow), header) << url;
}

TEST(CookieJar, LinesThatAreNotCookiesAreSkipped) {
    // Each entry breaks one rule and is a single line, so the count must be exactly 1. A semicolon
    // in a value or an equals sign in a name would change how the header is split into cookies.
    const char* bad[] = {
        "example.test\tFALSE\t/\tFALSE\t0\n",                       // too few fields
        "example.test\tFALSE\t/\tFALSE\t0\tn\tv\textra\n",          // too many
        "example.test\tMAYBE\t/\tFALSE\t0\tn\tv\n",                 // not a flag
        "example.test\tFALSE\t/\tFALSE\tsoon\tn\tv\n",              // not a time
        "example.test\tFALSE\t/\tFALSE\t-1\tn\tv\n",
        "example.test\tFALSE\tdocs\tFALSE\t0\tn\tv\n",              // a path is absolute
        "\tFALSE\t/\tFALSE\t0\tn\tv\n",                             // no domain
        "example.test\tFALSE\t/\tFALSE\t0\t\tv\n",                  // no name
        "example.test\tFALSE\t/\tFALSE\t0\tn\tv; injected=1\n",     // would add a cookie
        "example.test\tFALSE\t/\tFALSE\t0\tn=x\tv\n",
        "example.test\tFALSE\t/\tFALSE\t0\tn\tv\x01\n",             // a control character
    };
    for (const char* line : bad) {
        std::istringstream in(line);
        int skipped = 0;
        EXPECT_TRUE(CookieJar::Parse(in, &skipped).Empty()) << line;
        EXPECT_EQ(skipped, 1) << line;
    }
}

}  // namespace
