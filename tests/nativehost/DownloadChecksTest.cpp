// What the host may hand the window: only http(s) URLs, header
// fields that cannot end their line, and plain file names.
#include <gtest/gtest.h>

#include "nativehost/DownloadChecks.h"

using HandedDownload = mainwindow::AddRequest;
using nativehost::WhyNotHanded;

// A table of requests, each made of a URL, header fields and a file name, goes through
// WhyNotHanded, where an empty reason means accepted. Only acceptance is compared, not which
// reason came back, so a refused row is useful only if a single thing in it is wrong.
TEST(DownloadChecks, TakesHttpUrlsPlainNamesAndOneLineFieldsOnly) {
    struct Case {
        const char* what;
        HandedDownload handed;
        bool accepted;
    };
    // One field holding this passes the limit by itself, as "Cookie: " adds eight more characters.
    const std::string tooLong(nativehost::kMaxRequestBytes, 'a');
    // The NUL row states its length, 11 (eight for "Cookie: ", then a, NUL and b), because a
    // string made from the bare literal would end at the NUL.
    const Case cases[] = {
        {"plain", {"http://127.0.0.1/a.iso", {}, ""}, true},
        {"https upper case", {"HTTPS://example.org/a", {"Cookie: s=1; t=2", "Referer: http://x/"}, "a.iso"}, true},
        {"tab in a value", {"http://h/a", {"User-Agent: a\tb"}, ""}, true},
        {"ftp", {"ftp://h/a", {}, ""}, false},
        {"blob", {"blob:http://h/0b2a", {}, ""}, false},
        {"data", {"data:text/plain,hi", {}, ""}, false},
        {"no host", {"http:///a", {}, ""}, false},
        {"blank in URL", {"http://h/a b", {}, ""}, false},
        {"newline in URL", {"http://h/a\r\nX: y", {}, ""}, false},
        {"CR LF in a field", {"http://h/a", {"Cookie: a=1\r\nHost: evil"}, ""}, false},
        {"NUL in a field", {"http://h/a", {std::string("Cookie: a\0b", 11)}, ""}, false},
        {"no colon", {"http://h/a", {"Cookie"}, ""}, false},
        {"blank in the name", {"http://h/a", {"Bad Name: 1"}, ""}, false},
        {"empty name", {"http://h/a", {": 1"}, ""}, false},
        {"folder in the file name", {"http://h/a", {}, "../a.iso"}, false},
        {"dot dot", {"http://h/a", {}, ".."}, false},
        {"control in the file name", {"http://h/a", {}, "a\n.iso"}, false},
        {"too long", {"http://h/a", {"Cookie: " + tooLong}, ""}, false},
        {"too many fields", {"http://h/a", std::vector<std::string>(nativehost::kMaxHeaders + 1, "A: b"), ""}, false},
    };
    for (const Case& c : cases) {
        const std::string why = WhyNotHanded(c.handed);
        EXPECT_EQ(why.empty(), c.accepted) << c.what << ": " << why;
        // The reason never repeats what was handed, which may be a cookie.
        for (const std::string& field : c.handed.headers) {
            // Cutting 8 characters takes off "Cookie: " and leaves the value. Shorter fields are
            // passed over, since a tail of a few letters could turn up in a reason by chance; from
            // 13 characters on, at least five remain.
            if (field.size() > 12) {
                EXPECT_EQ(why.find(field.substr(8)), std::string::npos) << c.what;
            }
        }
    }
}
