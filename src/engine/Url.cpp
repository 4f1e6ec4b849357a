/*
 * Splits http and https URL text into its parts and builds from it what a request needs: target,
 * Host value, credentials and resolved redirects. ParseUrl does the main split, and the functions
 * that compare origins or write Host values work on its result. Those that give back the typed
 * text with its password masked, removed or carried over search the string again for the end of
 * the authority and its last "@", because the parsed user and password are already decoded and
 * would not rebuild the same text. No state is kept between calls.
 */
#include "engine/Url.h"

#include <cctype>
#include <vector>

#include <arpa/inet.h>
#include <idn2.h>
#include <netinet/in.h>

namespace engine {

namespace {

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Length of "scheme://" at the start of text, 0 when there is none.
std::size_t SchemePrefixLength(std::string_view text) {
    // A scheme starts with a letter; digits, "+", "-" and "." may only follow.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    std::size_t i = 1;
    while (i < text.size() && IsSchemeChar(text[i])) ++i;
    // In "host:80/x" the scan stops at the colon, but "://" does not follow, so the text counts as
    // having no scheme and the colon is left to introduce a port.
    if (text.substr(i, 3) != "://") return 0;
    return i + 3;
}

std::string_view DropFragment(std::string_view text) {
    // Without a "#", find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('#'));
}

// RFC 3986 section 5.2.4, on a path without query.
std::string RemoveDotSegments(std::string_view path) {
    // Holds the segments kept so far, as views into path. "/a/b/../c" pushes a and b, pops b at
    // "..", pushes c and gives "/a/c".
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
            // A ".." with nothing left to remove is dropped, so a path cannot climb above its
            // root.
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
    // A path that ends in "." or ".." names a directory: "/a/b/.." gives "/a/". With no segments
    // left an absolute result is already "/", and an empty last segment has already left its slash
    // in the join.
    if (trailingSlash && !out.empty() && !out.back().empty()) result += '/';
    return result;
}

// %XX escapes decoded; a "%" that starts no escape stays as it is.
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; "%4" at the very end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The authority of an absolute URL without its user information.
std::string_view WithoutUserInfo(std::string_view authority) {
    const std::size_t at = authority.rfind('@');
    return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

}  // namespace

int DefaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// Fields are filled as the parse goes on, so a failed result may already hold a scheme, user or
// host; target is set only on success. Callers must look at ok before they use the parts as a URL.
ParsedUrl ParseUrl(std::string_view url) {
    ParsedUrl out;
    std::string_view text = DropFragment(TrimSpaces(url));
    const std::size_t prefix = SchemePrefixLength(text);
    out.scheme = prefix ? LowerAscii(text.substr(0, prefix - 3)) : "http";
    out.port = DefaultPort(out.scheme);
    text.remove_prefix(prefix);

    std::size_t authorityEnd = text.find_first_of("/?");
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    std::string_view authority = text.substr(0, authorityEnd);
    std::string_view rest = text.substr(authorityEnd);

    // The last "@" ends the user information: a password may hold one.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        // The first colon splits the two: "me:a:b" is user "me" with password "a:b". Decoding
        // comes after the split, so an encoded %3A in the user name does not end it.
        const std::size_t colon = info.find(':');
        out.hasUserInfo = true;
        out.user = PercentDecode(info.substr(0, colon));
        if (colon != std::string_view::npos) out.password = PercentDecode(info.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            out.error = "Malformed URL: no \"]\" after the IPv6 address";
            return out;
        }
        const std::string literal(authority.substr(1, close - 1));
        in6_addr parsed{};
        // Only checks the syntax; host keeps the literal as typed, so two spellings of one address
        // stay different hosts.
        if (inet_pton(AF_INET6, literal.c_str(), &parsed) != 1) {
            out.error = "Malformed URL: bad IPv6 address \"" + literal + "\"";
            return out;
        }
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                out.error = "Malformed URL: bad text after the IPv6 address";
                return out;
            }
            hasPort = true;
            portText = after.substr(1);
        }
        out.host = literal;
        out.ipv6Literal = true;
    } else {
        // An IPv6 address needs its brackets, as otherwise the last colon is taken for the start
        // of a port.
        const std::size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
            authority = authority.substr(0, colon);
        }
        if (authority.empty()) {
            out.error = "Malformed URL: no host name";
            return out;
        }
        bool international = false;
        for (char c : authority) {
            const auto u = static_cast<unsigned char>(c);
            // A space or control character in the name would otherwise go on into the Host field
            // value.
            if (u <= 0x20 || u == 0x7F || c == '\\' || c == '[' || c == ']') {
                out.error = "Malformed URL: bad host name";
                return out;
            }
            international = international || u >= 0x80;
        }
        out.host = std::string(authority);
        if (international) {
            // The name in its ASCII form (IDNA2008, UTS #46): what the resolver,
            // the Host field and the certificate check all need.
            char* ascii = nullptr;
            int rc = idn2_to_ascii_8z(out.host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
            // Transitional mapping changes some letters ("ß" becomes "ss") and so can name another
            // host. It is tried only when the name is refused without it.
            if (rc != IDN2_OK) rc = idn2_to_ascii_8z(out.host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
            if (rc != IDN2_OK) {
                out.error = "Malformed URL: bad international host name (" + std::string(idn2_strerror(rc)) + ")";
                return out;
            }
            // Copied first, since the library allocated the string and idn2_free releases it.
            out.host = ascii;
            idn2_free(ascii);
        }
    }
    // An empty port, as in "host:/x", is allowed and leaves the scheme's own port.
    if (hasPort && !portText.empty()) {
        long port = 0;
        for (char c : portText) {
            // Testing port before the next digit is added keeps a long row of digits from
            // overflowing: "99999999" stands at 99999 after five digits and stops at the sixth.
            if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) {
                port = -1;
                break;
            }
            port = port * 10 + (c - '0');
        }
        // Catches the -1 set above, port 0, and a number that passed 65535 with its last digit.
        if (port < 1 || port > 65535) {
            // With an "@" further on, the "port" may be the start of a password
            // that holds an unencoded "/", "?" or "#": it is not repeated.
            const bool couldBePassword = TrimSpaces(url).find('@', prefix + authorityEnd) != std::string_view::npos;
            out.error = couldBePassword ? "Malformed URL: bad port (a \"/\", \"?\" or \"#\" in a password must be "
                                          "percent-encoded)"
                                        : "Malformed URL: bad port \"" + std::string(portText) + "\"";
            return out;
        }
        out.port = static_cast<int>(port);
    }
    // A request target starts with "/", so "?x=1" straight after the host becomes "/?x=1" and an
    // empty rest becomes "/".
    out.target = rest.empty() || rest[0] != '/' ? "/" + std::string(rest) : std::string(rest);
    out.ok = true;
    return out;
}

std::string GetHostFromURL(std::string_view url) {
    const ParsedUrl parsed = ParseUrl(url);
    // After a failed parse this is the host as far as it was read: filled when only the port was
    // bad, empty when no host was reached.
    return parsed.ok ? HostFieldValue(parsed) : parsed.host;
}

std::string HostInUrlForm(const ParsedUrl& url) { return url.ipv6Literal ? "[" + url.host + "]" : url.host; }

std::string HostFieldValue(const ParsedUrl& url) {
    const std::string host = HostInUrlForm(url);
    return url.port == DefaultPort(url.scheme) ? host : host + ":" + std::to_string(url.port);
}

std::string OriginKey(const ParsedUrl& url) {
    return url.scheme + "://" + LowerAscii(HostInUrlForm(url)) + ":" + std::to_string(url.port);
}

std::string UrlWithoutUserInfo(std::string_view url) {
    const std::size_t start = SchemePrefixLength(url);
    // The fragment has not been dropped here, so "#" ends the authority as well; an "@" further on
    // belongs to the path, query or fragment and stays.
    std::size_t authorityEnd = url.find_first_of("/?#", start);
    if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
    const std::size_t at = url.substr(start, authorityEnd - start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

std::string MaskPassword(std::string_view url) {
    const std::size_t prefix = SchemePrefixLength(url);
    const std::size_t start = prefix != 0 ? prefix : 0;
    std::size_t authorityEnd = url.find_first_of("/?#", start);
    if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
    // A URL that does not parse may hold a password cut by an unencoded
    // "/", "?" or "#": everything up to the last "@" may be secret.
    if (!ParseUrl(url).ok) authorityEnd = url.size();
    const std::string_view authority = url.substr(start, authorityEnd - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    const std::size_t colon = authority.substr(0, at).find(':');
    // A user name without a password hides nothing and is shown.
    if (colon == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start + colon + 1));
    out += "***";
    out += url.substr(start + at);
    return out;
}

bool SameOrigin(std::string_view a, std::string_view b) {
    const ParsedUrl pa = ParseUrl(a);
    const ParsedUrl pb = ParseUrl(b);
    // A URL that does not parse has no origin, so it does not match even itself.
    return pa.ok && pb.ok && OriginKey(pa) == OriginKey(pb);
}

std::string WithUserInfoOf(std::string_view url, std::string_view from) {
    const ParsedUrl target = ParseUrl(url);
    if (!target.ok || target.hasUserInfo || !SameOrigin(url, from)) return std::string(url);
    const std::string_view trimmed = TrimSpaces(from);
    const std::size_t start = SchemePrefixLength(trimmed);
    std::size_t authorityEnd = trimmed.find_first_of("/?#", start);
    if (authorityEnd == std::string_view::npos) authorityEnd = trimmed.size();
    const std::size_t at = trimmed.substr(start, authorityEnd - start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    // Taken from the text, with its "@" and its escapes; the decoded user and password could hold
    // a "/" or "@" that would split the new URL in the wrong place.
    const std::string_view userInfo = trimmed.substr(start, at + 1);
    const std::string_view u = TrimSpaces(url);
    const std::size_t urlStart = SchemePrefixLength(u);
    return std::string(u.substr(0, urlStart)) + std::string(userInfo) + std::string(u.substr(urlStart));
}

std::string BasicCredentials(std::string_view user, std::string_view password) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain(user);
    plain += ':';
    plain += password;
    std::string out = "Basic ";
    std::size_t i = 0;
    for (; i + 2 < plain.size(); i += 3) {
        // Three bytes make 24 bits, read as four groups of six: "a:b" gives "YTpi". The casts keep
        // bytes from 0x80 up from being sign-extended over their neighbours.
        const unsigned v = (static_cast<unsigned char>(plain[i]) << 16) |
                           (static_cast<unsigned char>(plain[i + 1]) << 8) | static_cast<unsigned char>(plain[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives two characters and "==", two bytes give three and "=". Empty user
    // and password still leave the colon, which encodes as "Og==".
    if (i < plain.size()) {
        const bool two = i + 1 < plain.size();
        const unsigned v = (static_cast<unsigned char>(plain[i]) << 16) |
                           (two ? static_cast<unsigned char>(plain[i + 1]) << 8 : 0u);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string GetPathFromURL(std::string_view url, bool wholeUrl) {
    const ParsedUrl parsed = ParseUrl(url);
    // A URL that failed to parse has no target, so the result is then empty.
    if (!wholeUrl) return PercentEncodeForWire(parsed.target);
    if (!parsed.ok) return PercentEncodeForWire(DropFragment(TrimSpaces(url)));
    // A proxy needs the port only where the scheme's own would be wrong, and never the credentials.
    return parsed.scheme + "://" + HostFieldValue(parsed) + PercentEncodeForWire(parsed.target);
}

// "/a b/100%.bin" becomes "/a%20b/100%25.bin". Encoding the result again changes nothing, as each
// "%" in it then starts an escape.
std::string PercentEncodeForWire(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // A "%" that starts no escape is a character of the name ("100%.bin"):
        // servers refuse it bare.
        const bool barePercent =
            c == '%' && !(i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0);
        // The first range takes in CR and LF, which would otherwise end the request line early.
        if (u <= 0x20 || u >= 0x7F || barePercent) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The cases run from the most complete Location to the least: a whole URL, "//host/path", an empty
// value, a query alone, then a path that is absolute or relative to the base. Each takes from the
// base just what the value lacks.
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
    // A relative Location stays on the same origin and keeps its credentials;
    // one that names another host, port or scheme brings its own or none.
    const std::string origin = scheme + "://" + std::string(b.substr(0, authorityEnd));
    std::string_view basePathQuery = b.substr(authorityEnd);
    std::string_view basePath = basePathQuery.substr(0, basePathQuery.find('?'));
    if (basePath.empty()) basePath = "/";

    // An empty value means the base itself, its query included; a lone query replaces only the
    // query.
    if (location.empty()) return origin + std::string(basePathQuery.empty() ? "/" : basePathQuery);
    if (location[0] == '?') return origin + std::string(basePath) + std::string(location);

    // The query is set aside first, so that ".." or "/" inside it is not treated as part of the
    // path.
    std::string_view locPath = location.substr(0, location.find('?'));
    std::string_view locQuery = location.substr(locPath.size());
    std::string merged;
    if (location[0] == '/') {
        merged = std::string(locPath);
    } else {
        // Everything after the last slash of the base gives way: "/a/b" with "c" makes "/a/c", and
        // with "../c" it makes "/a/../c", which becomes "/c".
        merged = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(locPath);
    }
    return origin + RemoveDotSegments(merged) + std::string(locQuery);
}

std::string GetFileNameFromURL(std::string_view url) {
    url = DropFragment(TrimSpaces(url));
    const std::size_t slash = url.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view name = url.substr(slash + 1);
    // Nothing after the host: the host, never the user name or password before it.
    const std::size_t prefix = SchemePrefixLength(url);
    if (prefix != 0 && slash + 1 == prefix) name = WithoutUserInfo(name);
    return std::string(name);
}

}  // namespace engine
