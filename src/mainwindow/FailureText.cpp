#include "mainwindow/FailureText.h"

#include "engine/Url.h"
#include "platform/ErrorTable.h"

namespace mainwindow {

namespace {

std::string WithoutEndStop(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// The first "quoted" part: a path, a host or a name the English names; and
// the reason that may follow it after ": " (the system's or the library's).
std::string QuotedPart(const std::string& text, std::string* reason) {
    const std::size_t open = text.find('"');
    if (open == std::string::npos) return {};
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return {};
    const std::size_t colon = text.find(": ", close);
    if (colon != std::string::npos) *reason = text.substr(colon + 2);
    return text.substr(open + 1, close - open - 1);
}

}  // namespace

std::string SpanishReason(std::int32_t number, const std::string& description) {
    const std::string english = WithoutEndStop(description);
    if (platform::IsHttpStatus(number) && english.rfind("HTTP ", 0) == 0) return "El servidor respondió " + english;
    const platform::ErrorEntry* entry = platform::FindError(number);
    if (entry == nullptr || *entry->spanish == '\0') return english;
    const std::string spanish = WithoutEndStop(entry->spanish);
    std::string reason;
    const std::string quoted = QuotedPart(english, &reason);
    if (!quoted.empty()) return spanish + ": " + quoted + (reason.empty() ? "" : " (" + reason + ")");
    const std::string heading = WithoutEndStop(entry->english);
    if (english.size() > heading.size() + 2 && english.compare(0, heading.size() + 2, heading + ": ") == 0)
        return spanish + english.substr(heading.size());
    return spanish;
}

std::string FailureText(std::int32_t number, const std::string& description, const std::string& url) {
    std::string text = SpanishReason(number, description);
    if (text.empty()) {
        if (number == 0) return {};
        text = "error " + std::to_string(number);
    }
    if (platform::IsSocketError(number)) {  // says nothing of where it happened
        const engine::ParsedUrl parsed = engine::ParseUrl(url);
        if (parsed.ok && !parsed.host.empty()) {
            // An IPv6 address goes in brackets (the parser may have kept them).
            const bool bare = parsed.host.find(':') != std::string::npos && parsed.host.front() != '[';
            text += " (" + (bare ? "[" + parsed.host + "]" : parsed.host) + ":" + std::to_string(parsed.port) + ")";
        }
    }
    return "Error: " + text;
}

}  // namespace mainwindow
