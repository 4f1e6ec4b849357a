/*
 * Checks how the wait in a Retry-After field is read, either as seconds or as an HTTP date in
 * three notations, from which the server's Date or else the given clock is subtracted. It also
 * checks the date parser alone and which statuses count as a request to come back.
 */
#include "engine/RetryAfter.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(RetryAfter, SecondsOrADateAgainstTheServersClock) {
    const std::time_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* fields;
        // No value means that no usable wait was named, which differs from 0, meaning at once. In
        // the row with a Date, 09:50:37 less 09:49:37 gives 60; measured against now it would be
        // 3660.
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Retry-After: 120\r\n", 120},
        {"retry-after:   0 \r\n", 0},
        {"Retry-After: Sun, 06 Nov 1994 08:50:07 GMT\r\n", 30},
        {"Retry-After: Sunday, 06-Nov-94 08:50:07 GMT\r\n", 30},
        {"Retry-After: Sun Nov  6 08:50:07 1994\r\n", 30},
        {"Retry-After: Sun, 06 Nov 1994 08:00:00 GMT\r\n", 0},  // already past
        // The server's own Date, not ours, measures its date.
        {"Date: Sun, 06 Nov 1994 09:49:37 GMT\r\nRetry-After: Sun, 06 Nov 1994 09:50:37 GMT\r\n", 60},
        {"Retry-After: -5\r\n", std::nullopt},
        {"Retry-After: soon\r\n", std::nullopt},
        {"Retry-After: Sun, 06 Nov 1994 08:50:07 CET\r\n", std::nullopt},
        {"Retry-After: Sun, 32 Nov 1994 08:50:07 GMT\r\n", std::nullopt},
        {"Retry-After:\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The fields bring their own line ends, so the last one added here is the blank line that
        // closes the header.
        const std::string header = std::string("HTTP/1.1 503 Busy\r\n") + c.fields + "\r\n";
        EXPECT_EQ(RetryAfterSeconds(header, now), c.seconds);
    }
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), now);
    EXPECT_FALSE(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT trailing").has_value());
    for (const int status : {408, 429, 503}) EXPECT_TRUE(AsksToComeBackLater(status));
    for (const int status : {400, 404, 500, 502}) EXPECT_FALSE(AsksToComeBackLater(status));
}
