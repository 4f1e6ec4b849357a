#include "mainwindow/FailureText.h"

#include "engine/Url.h"
#include "platform/ErrorTable.h"

namespace mainwindow {

std::string FailureText(std::int32_t number, const std::string& description, const std::string& url) {
    std::string text = description;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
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
