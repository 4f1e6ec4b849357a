/*
 * Takes one sample record through FormatControl and ParseControl and expects it back unchanged,
 * then damages its text in one place at a time and expects a refusal that names the reason. A last
 * test checks which validator of a response is chosen for If-Range.
 */
#include "engine/ControlFile.h"

#include <gtest/gtest.h>

#include "engine/Validators.h"

using namespace engine;

namespace {

// Each range starts where the one before ends, and the last ends at the size; a record that breaks
// this is refused. Written are 150000 + 500000 + 0 = 650000 bytes, with the second range complete
// and the third not begun.
ControlRecord Sample() {
    ControlRecord r;
    r.url = "http://h/a b.iso";
    r.finalUrl = "http://mirror/a%20b.iso";
    r.size = 1000003;
    r.etag = "\"abc\"";
    r.lastModified = "Tue, 22 Dec 2026 09:00:00 GMT";
    r.acceptRanges = true;
    r.connections = 3;
    // Ranges need not be equal parts.
    r.ranges = {{0, 200000, 150000}, {200000, 700000, 500000}, {700000, 1000003, 0}};
    return r;
}

}  // namespace

TEST(ControlFile, RoundTripsAndReadsAsText) {
    const ControlRecord r = Sample();
    const std::string text = FormatControl(r);
    EXPECT_TRUE(text.starts_with("parvelio-control 1\nurl http://h/a b.iso\n"));
    EXPECT_NE(text.find("\nrange 200000 700000 500000\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nend\n"));
    std::string why;
    const auto back = ParseControl(text, &why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(*back, r);
    EXPECT_EQ(back->Written(), 650000);
    EXPECT_TRUE(back->Continuable());
    // A download of unknown size has no ranges and cannot be continued.
    ControlRecord unknown = r;
    // The ranges go with the size, since they would no longer cover it. Such a record still
    // parses; only Continuable turns it down, even with acceptRanges left true.
    unknown.size = 0;
    unknown.ranges.clear();
    const auto parsed = ParseControl(FormatControl(unknown), &why);
    ASSERT_TRUE(parsed.has_value()) << why;
    EXPECT_FALSE(parsed->Continuable());
}

TEST(ControlFile, AnythingElseIsNeverTrusted) {
    const std::string good = FormatControl(Sample());
    // Edits a copy, and only the first match. The text looked for must occur in the good one, or
    // replace throws because find returned npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Cutting 4 characters drops exactly the closing "end" line, without which a text counts as
    // cut short. The largest 64-bit number is refused as unreadable although it would fit the
    // type. The garbage literal is split because the E would otherwise be read as part of the
    // hexadecimal escape.
    struct Case {
        const char* what;
        std::string text;
        const char* why;
    } cases[] = {
        {"empty", "", "not a control file"},
        {"garbage", "\x7f" "ELF\x02\x01\x01", "not a control file"},
        {"another version", replaced("parvelio-control 1", "parvelio-control 2"), "another version"},
        {"cut short", good.substr(0, good.size() - 4), "cut short"},
        {"cut at a line end", good.substr(0, good.find("range")), "cut short"},
        {"a line missing", replaced("etag \"abc\"\n", ""), "lacks a line"},
        {"a bad number", replaced("size 1000003", "size 1e6"), "unreadable"},
        {"a negative written", replaced("range 0 200000 150000", "range 0 200000 -5"), "unreadable"},
        {"written past the end", replaced("range 0 200000 150000", "range 0 200000 200001"), "do not cover"},
        {"a hole", replaced("range 200000 700000", "range 200001 700000"), "do not cover"},
        {"short of the size", replaced("size 1000003", "size 1000004"), "do not cover"},
        {"an unknown line", replaced("end\n", "color blue\nend\n"), "unreadable"},
        {"a bare carriage return", replaced("etag \"abc\"", "etag \"abc\"\rX: y"), "control character"},
        {"a line end of another system", replaced("size 1000003\n", "size 1000003\r\n"), "control character"},
        {"a size no file has", replaced("size 1000003", "size 9223372036854775807"), "unreadable"},
        {"a range no file has",
         replaced("range 700000 1000003 0", "range 700000 9223372036854775807 0"), "unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(ParseControl(c.text, &why).has_value());
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The tag keeps its quotes, as If-Range sends it. A weak tag is dropped while parsing, since
// If-Range needs a strong one, and the date then takes its place.
TEST(Validators, StrongETagElseLastModified) {
    const Validators both = ValidatorsOf("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nLast-Modified: Mon\r\n\r\n");
    EXPECT_EQ(both.IfRange(), "\"v1\"");
    const Validators weak = ValidatorsOf("HTTP/1.1 200 OK\r\nETag: W/\"v1\"\r\nLast-Modified: Mon\r\n\r\n");
    EXPECT_EQ(weak.etag, "");
    EXPECT_EQ(weak.IfRange(), "Mon");
    EXPECT_TRUE(ValidatorsOf("HTTP/1.1 200 OK\r\n\r\n").Empty());
}
