// The reason a failed row gives, and the URL it shows.
#include <gtest/gtest.h>

#include "mainwindow/FailureText.h"
#include "mainwindow/ShownUrl.h"

using namespace mainwindow;

TEST(FailureText, SaysWhyAndWhereAConnectionFailed) {
    const struct {
        int number;
        const char* description;
        const char* url;
        const char* text;
    } cases[] = {
        {404, "HTTP 404 Not Found", "http://127.0.0.1/x", "Error: HTTP 404 Not Found"},
        {10061, "Connection refused.", "http://127.0.0.1:9/x", "Error: Connection refused (127.0.0.1:9)"},
        {11001, "Host not found.", "http://nadie.invalid/x", "Error: Host not found (nadie.invalid:80)"},
        {10060, "Connection timed out.", "http://[::1]:8080/", "Error: Connection timed out ([::1]:8080)"},
        {30002, "Unsupported protocol \"ftp\": only http is supported", "ftp://h/f",
         "Error: Unsupported protocol \"ftp\": only http is supported"},
        {30100, "certificate has expired", "https://127.0.0.1/", "Error: certificate has expired"},
        {30013, "", "http://h/", "Error: error 30013"},
        {0, "", "http://h/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(FailureText(c.number, c.description, c.url), c.text);
    }
}

TEST(ShownUrl, MasksThePasswordAndNothingElse) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://ana:secreto@127.0.0.1/f", "http://ana:***@127.0.0.1/f"},
        {"http://ana:s@c:r@127.0.0.1:8080/f?q=a@b", "http://ana:***@127.0.0.1:8080/f?q=a@b"},
        {"http://ana@127.0.0.1/f", "http://ana@127.0.0.1/f"},
        {"http://127.0.0.1:8080/a@b:c", "http://127.0.0.1:8080/a@b:c"},
        {"ana:clave@host/f", "ana:***@host/f"},
        {"esto no es una url", "esto no es una url"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
}
