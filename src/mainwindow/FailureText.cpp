#include "mainwindow/FailureText.h"

#include "engine/Url.h"

namespace mainwindow {

namespace {

// The socket layer's numbers: these errors say nothing of where they happened.
bool IsConnectionError(std::int32_t number) { return number >= 10000 && number < 12000; }

}  // namespace

std::string FailureText(std::int32_t number, const std::string& description, const std::string& url) {
    std::string text = description;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    if (text.empty()) {
        if (number == 0) return {};
        text = "error " + std::to_string(number);
    }
    if (IsConnectionError(number)) {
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
