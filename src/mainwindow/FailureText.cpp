#include "mainwindow/FailureText.h"

#include "engine/Url.h"
#include "mainwindow/SystemReasons.h"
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

// A system's reason at the end of the English ("...: No space left on
// device", "...: Connection refused. (error 10061)"): cut off, with its
// Spanish; the text is left whole when it ends in none.
std::string CutSystemReason(const std::string& english, std::string* spanish) {
    const std::size_t colon = english.rfind(": ");
    if (colon == std::string::npos) return english;
    std::string_view rest(english);
    rest.remove_prefix(colon + 2);
    const std::size_t number = rest.rfind(" (error ");
    if (number != std::string_view::npos && rest.back() == ')') rest = rest.substr(0, number);
    std::optional<std::string> reason = SpanishSystemReason(rest);
    if (!reason) return english;
    *spanish = std::move(*reason);
    return english.substr(0, colon);
}

// What the English names without quotes: a proxy as the word after "The
// proxy ", else a file as the last word (a path, or a control file by its
// suffix).
std::string NamedPlace(const std::string& text) {
    const std::string proxy = "The proxy ";
    if (text.rfind(proxy, 0) == 0) return text.substr(proxy.size(), text.find(' ', proxy.size()) - proxy.size());
    const std::size_t space = text.rfind(' ');
    const std::string word = space == std::string::npos ? text : text.substr(space + 1);
    const std::string_view suffix = ".parvelio";
    const bool control = word.size() > suffix.size() && word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0;
    return word.find('/') != std::string::npos || control ? word : std::string();
}

std::string Joined(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    return second.empty() ? first : first + ": " + second;
}

}  // namespace

std::string SpanishReason(std::int32_t number, const std::string& description) {
    std::string system;
    const std::string english = CutSystemReason(WithoutEndStop(description), &system);
    if (platform::IsHttpStatus(number) && english.rfind("HTTP ", 0) == 0) return "El servidor respondió " + english;
    const platform::ErrorEntry* entry = platform::FindError(number);
    if (entry == nullptr || *entry->spanish == '\0') return Joined(english, system);
    const std::string spanish = WithoutEndStop(entry->spanish);
    std::string reason;
    const std::string quoted = QuotedPart(english, &reason);
    reason = Joined(reason, system);
    if (!quoted.empty()) return spanish + ": " + quoted + (reason.empty() ? "" : " (" + reason + ")");
    const std::string heading = WithoutEndStop(entry->english);
    if (english == heading) return Joined(spanish, system);
    if (english.size() > heading.size() + 2 && english.compare(0, heading.size() + 2, heading + ": ") == 0)
        return Joined(spanish + english.substr(heading.size()), system);
    const std::string place = NamedPlace(english);
    return Joined(spanish, place) + (system.empty() ? "" : " (" + system + ")");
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
