#include "engine/Url.h"

#include <cctype>
#include <vector>

namespace engine {

namespace {

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Length of "scheme://" at the start of text, 0 when there is none.
std::size_t SchemePrefixLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    std::size_t i = 1;
    while (i < text.size() && IsSchemeChar(text[i])) ++i;
    if (text.substr(i, 3) != "://") return 0;
    return i + 3;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view DropFragment(std::string_view text) {
    return text.substr(0, text.find('#'));
}

// RFC 3986 section 5.2.4, on a path without query.
std::string RemoveDotSegments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    if (absolute) pos = 1;
    bool trailingSlash = false;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        std::string_view seg = path.substr(pos, next - pos);
        const bool last = next == path.size();
        if (seg == "..") {
            if (!out.empty()) out.pop_back();
            trailingSlash = true;
        } else if (seg == ".") {
            trailingSlash = true;
        } else {
            out.push_back(seg);
            trailingSlash = false;
        }
        if (last) break;
        pos = next + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i) result += '/';
        result += out[i];
    }
    if (trailingSlash && !out.empty() && !out.back().empty()) result += '/';
    return result;
}

}  // namespace

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

ParsedUrl ParseUrl(std::string_view url) {
    ParsedUrl out;
    std::string_view text = DropFragment(TrimSpaces(url));
    const std::size_t prefix = SchemePrefixLength(text);
    out.scheme = prefix ? Lower(text.substr(0, prefix - 3)) : "http";
    text.remove_prefix(prefix);

    std::size_t authorityEnd = text.find_first_of("/?");
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    std::string_view authority = text.substr(0, authorityEnd);
    std::string_view rest = text.substr(authorityEnd);

    if (authority.find('@') != std::string_view::npos) {
        out.error = "Malformed URL: user names in URLs are not supported";
        return out;
    }
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view portText = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        if (!portText.empty()) {
            long port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) {
                    port = -1;
                    break;
                }
                port = port * 10 + (c - '0');
            }
            if (port < 1 || port > 65535) {
                out.error = "Malformed URL: bad port \"" + std::string(portText) + "\"";
                return out;
            }
            out.port = static_cast<int>(port);
        }
    }
    if (authority.empty()) {
        out.error = "Malformed URL: no host name";
        return out;
    }
    for (char c : authority) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '\\') {
            out.error = "Malformed URL: bad host name";
            return out;
        }
    }
    out.host = std::string(authority);
    out.target = rest.empty() || rest[0] != '/' ? "/" + std::string(rest) : std::string(rest);
    out.ok = true;
    return out;
}

std::string GetHostFromURL(std::string_view url) {
    const ParsedUrl parsed = ParseUrl(url);
    return parsed.ok ? HostFieldValue(parsed) : parsed.host;
}

std::string HostFieldValue(const ParsedUrl& url) {
    return url.port == 80 ? url.host : url.host + ":" + std::to_string(url.port);
}

std::string GetPathFromURL(std::string_view url, bool wholeUrl) {
    if (wholeUrl) return PercentEncodeForWire(DropFragment(TrimSpaces(url)));
    return PercentEncodeForWire(ParseUrl(url).target);
}

std::string PercentEncodeForWire(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string ResolveLocation(std::string_view base, std::string_view location) {
    location = TrimSpaces(location);
    if (SchemePrefixLength(location) != 0) return std::string(location);

    std::string_view b = DropFragment(TrimSpaces(base));
    const std::size_t prefix = SchemePrefixLength(b);
    const std::string scheme = prefix ? std::string(b.substr(0, prefix - 3)) : "http";
    b.remove_prefix(prefix);
    if (location.substr(0, 2) == "//") return scheme + ":" + std::string(location);

    std::size_t authorityEnd = b.find_first_of("/?");
    if (authorityEnd == std::string_view::npos) authorityEnd = b.size();
    const std::string origin = scheme + "://" + std::string(b.substr(0, authorityEnd));
    std::string_view basePathQuery = b.substr(authorityEnd);
    std::string_view basePath = basePathQuery.substr(0, basePathQuery.find('?'));
    if (basePath.empty()) basePath = "/";

    if (location.empty()) return origin + std::string(basePathQuery.empty() ? "/" : basePathQuery);
    if (location[0] == '?') return origin + std::string(basePath) + std::string(location);

    std::string_view locPath = location.substr(0, location.find('?'));
    std::string_view locQuery = location.substr(locPath.size());
    std::string merged;
    if (location[0] == '/') {
        merged = std::string(locPath);
    } else {
        merged = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(locPath);
    }
    return origin + RemoveDotSegments(merged) + std::string(locQuery);
}

std::string GetFileNameFromURL(std::string_view url) {
    url = DropFragment(TrimSpaces(url));
    const std::size_t slash = url.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(url.substr(slash + 1));
}

}  // namespace engine
