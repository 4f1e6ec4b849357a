/*
 * Turns the Retry-After field of a response head into a wait in seconds. The value is tried as a
 * plain number first and as an HTTP date only when that fails; a date is measured against the
 * response's own Date, or against the caller's clock when that cannot be read. An unreadable value
 * ends in nullopt, which keeps "no wait given" apart from a wait of 0.
 */
#include "engine/RetryAfter.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/HttpResponse.h"

namespace engine {

namespace {

// The match is exact in case, and the index counts from 0 as tm_mon does: "Nov" gives 10.
int MonthOf(const char* name) {
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (std::strcmp(name, kMonths[i]) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    const std::string s(text);
    char weekday[16] = {}, month[4] = {}, zone[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    std::tm tm{};
    // IMF-fixdate, then RFC 850, then asctime.
    if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d %3s %4d %2d:%2d:%2d %3s%n", weekday, &day, month, &year, &hour, &minute,
                    &second, zone, &used) == 8 &&
        std::strcmp(zone, "GMT") == 0) {
    } else if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", weekday, &day, month, &year, &hour,
                           &minute, &second, zone, &used) == 8 &&
               std::strcmp(zone, "GMT") == 0) {
        // RFC 850 years have two digits: 94 becomes 1994, 37 becomes 2037.
        year += year < 70 ? 2000 : 1900;
    } else if (std::sscanf(s.c_str(), "%15[A-Za-z] %3s %2d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour, &minute,
                           &second, &year, &used) == 7) {
    } else {
        return std::nullopt;
    }
    // %n stored how far the match reached, so text left after the date refuses it.
    if (static_cast<std::size_t>(used) != s.size()) return std::nullopt;
    const int mon = MonthOf(month);
    // Second 60 is a leap second. The day is not checked against its month: timegm turns 31 Apr
    // into 1 May.
    if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) return std::nullopt;
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift them by the local zone.
    return timegm(&tm);
}

std::optional<std::int64_t> RetryAfterSeconds(std::string_view header, std::time_t now) {
    const std::optional<std::string> value = FindHeaderField(header, "Retry-After");
    if (!value || value->empty()) return std::nullopt;
    if (const std::optional<std::int64_t> seconds = ParseContentLength(*value)) return *seconds;
    const std::optional<std::time_t> at = ParseHttpDate(*value);
    if (!at) return std::nullopt;
    const std::optional<std::time_t> date = ParseHttpDate(GetVariableValue(header, "Date"));
    const std::time_t from = date.value_or(now);
    // Date 08:49:37 with Retry-After 08:51:37 gives 120, however wrong the local clock is.
    return *at > from ? static_cast<std::int64_t>(*at - from) : 0;
}

}  // namespace engine
