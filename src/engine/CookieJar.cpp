/*
 * Turns cookies.txt text into checked cookies and picks from them the Cookie header for a request.
 * Parse does all the validating: a stored cookie has a lower-case domain, a path starting with
 * "/", a non-empty name and no character that would break the header. HeaderFor and the matching
 * helpers rely on this and do not check again. HeaderFor leaves the jar unchanged, so one parsed
 * jar can serve many URLs, with the caller supplying the time.
 */
#include "engine/CookieJar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "engine/Ascii.h"
#include "engine/Url.h"

namespace engine {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Keeps empty fields, so "a\t\tb" gives three. The views point into the caller's line and last
// only as long as its text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

bool IsTrue(std::string_view field) { return EqualsNoCase(field, "true"); }
// Lets Parse reject a line whose flag is neither word, instead of reading it as false.
bool IsFlag(std::string_view field) { return IsTrue(field) || EqualsNoCase(field, "false"); }

// A name or value that could end the Cookie field or start another one
// would let the file write headers of its own.
bool SafeInHeader(std::string_view text, bool isName) {
    for (const char c : text) {
        // Unsigned, since a UTF-8 byte in a signed char would be negative and fail the control
        // character test.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ';') return false;
        if (isName && (c == '=' || c == ' ' || c == ',')) return false;
    }
    return true;
}

bool IsIpLiteral(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

bool DomainMatches(const Cookie& cookie, const std::string& host) {
    if (host == cookie.domain) return true;
    // An address has no parent domains to share cookies with.
    if (!cookie.includeSubdomains || IsIpLiteral(host)) return false;
    return host.size() > cookie.domain.size() && host.ends_with(cookie.domain) &&
           host[host.size() - cookie.domain.size() - 1] == '.';
}

// The path rule of cookies: the same path, or one below it.
bool PathMatches(std::string_view cookiePath, std::string_view requestPath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    // The request path is longer than the cookie's here, so the index is in range. "/docs" covers
    // "/docs/a" but not "/docsx".
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string RequestPath(std::string_view target) {
    std::string path(target.substr(0, target.find('?')));
    return path.empty() || path.front() != '/' ? "/" : path;
}

}  // namespace

CookieJar CookieJar::Parse(std::istream& in, int* skipped) {
    CookieJar jar;
    int bad = 0;
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::string_view line = text;
        // Tested before the comment rule, which would otherwise drop these lines for their "#".
        if (line.starts_with(kHttpOnlyPrefix)) {
            line.remove_prefix(kHttpOnlyPrefix.size());
        } else if (line.empty() || line.front() == '#' ||
                   line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        std::vector<std::string_view> fields = SplitTabs(line);
        // Happens when the tab after the name is missing too; with the tab there, SplitTabs
        // already gives an empty seventh field.
        if (fields.size() == 6) fields.emplace_back();  // a cookie with an empty value
        if (fields.size() != 7 || !IsFlag(fields[1]) || !IsFlag(fields[3]) || fields[5].empty() ||
            !SafeInHeader(fields[5], true) || !SafeInHeader(fields[6], false)) {
            ++bad;
            continue;
        }
        Cookie cookie;
        std::string_view domain = fields[0];
        if (domain.starts_with('.')) domain.remove_prefix(1);
        cookie.domain = LowerAscii(domain);
        cookie.includeSubdomains = IsTrue(fields[1]);
        cookie.path = fields[2].empty() ? "/" : std::string(fields[2]);
        cookie.secure = IsTrue(fields[3]);
        const std::string_view expiry = fields[4];
        const auto [end, error] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), cookie.expires);
        // The number must fill the whole field: "12x" stops early, and a value too large for 64
        // bits sets error. Both count as bad lines.
        if (cookie.domain.empty() || cookie.path.front() != '/' || expiry.empty() || error != std::errc{} ||
            end != expiry.data() + expiry.size() || cookie.expires < 0) {
            ++bad;
            continue;
        }
        // Copied into the cookie's own strings, as the views die with the next getline.
        cookie.name = fields[5];
        cookie.value = fields[6];
        jar.cookies_.push_back(std::move(cookie));
    }
    if (skipped) *skipped = bad;
    return jar;
}

std::string CookieJar::HeaderFor(std::string_view url, std::int64_t now) const {
    const ParsedUrl parsed = ParseUrl(url);
    if (!parsed.ok) return {};
    const std::string host = LowerAscii(parsed.host);
    const std::string path = RequestPath(parsed.target);
    std::vector<const Cookie*> chosen;
    for (const Cookie& cookie : cookies_) {
        // A cookie whose expiry equals now is already over.
        if (cookie.expires != 0 && cookie.expires <= now) continue;
        if (cookie.secure && parsed.scheme != "https") continue;
        if (!DomainMatches(cookie, host) || !PathMatches(cookie.path, path)) continue;
        chosen.push_back(&cookie);
    }
    // Longer paths first; among equals the file's order.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    std::string header;
    for (const Cookie* cookie : chosen) {
        if (!header.empty()) header += "; ";
        header += cookie->name + "=" + cookie->value;
    }
    return header;
}

}  // namespace engine
