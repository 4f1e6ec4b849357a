// How long a server asks a client to wait before asking again (Retry-After
// on a 503 or 429), and which first answers are worth asking again at all.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace engine {

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", also the two obsolete
// forms) as seconds since the epoch; nullopt when it is not one.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// The seconds a response's Retry-After asks for: a number of seconds, or an
// HTTP date measured against the response's own Date when it has one (the
// server's clock), else against now. A date already past gives 0; nullopt
// when the field is absent or unreadable.
std::optional<std::int64_t> RetryAfterSeconds(std::string_view header, std::time_t now);

// A timeout (408), too many requests (429) or a server busy for now (503):
// an answer that says "later", not "no".
inline bool AsksToComeBackLater(std::int32_t status) { return status == 408 || status == 429 || status == 503; }

}  // namespace engine
