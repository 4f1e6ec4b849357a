// The system's reasons the engine passes on after its own words ("Cannot
// write the file: No space left on device", "... cannot be reached:
// Connection refused."), in Spanish for the window. The engine and the
// terminal tool keep the system's own text; the window matches it against
// what the system says in this process for each number below, so a reason
// the system already gives in another language is found as well.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mainwindow {

struct SystemReason {
    int error;  // an errno value
    const char* spanish;
};

extern const SystemReason kSystemReasons[];
extern const std::size_t kSystemReasonCount;

// The Spanish of one reason: a system text of the table, or a socket code's
// text of the error table; its end stop does not matter. Empty for any other.
std::optional<std::string> SpanishSystemReason(std::string_view english);

}  // namespace mainwindow
