/*
 * Decides whether a request for a URL goes through a proxy, and through which. ProxyFor takes the
 * setting from the request's options or else from the environment, lets the no-proxy list overrule
 * it, and only then parses it and fills in the route. The environment is reached only through the
 * EnvironmentLookup passed in, so a caller can supply another source than ProcessEnvironment. The
 * helpers match hosts against the list by name, by parent domain or by address block.
 */
#include "engine/ProxyEnvironment.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "engine/Ascii.h"

namespace engine {

namespace {

// curl's port for a proxy URL that names none.
constexpr int kDefaultProxyPort = 1080;

std::string_view Unbracketed(std::string_view host) {
    // "[::1]" gives "::1", the form inet_pton reads; "[]" is left whole.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// The first of the names that is set and not empty.
std::optional<std::string> FirstSet(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
    // The order of the names is their precedence; one that is set but blank does not hide the
    // next.
    for (const char* name : names) {
        std::optional<std::string> value = lookup(name);
        if (value && !TrimWhitespace(*value).empty()) return std::string(TrimWhitespace(*value));
    }
    return std::nullopt;
}

bool HasExplicitPort(std::string_view proxyUrl) {
    std::string_view text = proxyUrl;
    const std::size_t scheme = text.find("://");
    if (scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    text = text.substr(0, text.find_first_of("/?#"));
    // User info goes first, or the colon in "u:p@host" would pass for the one before a port.
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos) text.remove_prefix(at + 1);
    const std::size_t bracket = text.rfind(']');
    const std::size_t colon = text.rfind(':');
    return colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket) &&
           colon + 1 < text.size();
}

// An IPv4 or IPv6 literal as 16 bytes (IPv4 in the first 4), with its width
// in bits; nothing for a name.
struct IpBytes {
    std::array<unsigned char, 16> bytes{};
    int bits = 0;
};

std::optional<IpBytes> IpLiteral(std::string_view text) {
    // inet_pton needs a terminating NUL, which a string_view does not promise.
    const std::string literal(text);
    IpBytes ip;
    if (inet_pton(AF_INET, literal.c_str(), ip.bytes.data()) == 1) {
        ip.bits = 32;
        return ip;
    }
    if (inet_pton(AF_INET6, literal.c_str(), ip.bytes.data()) == 1) {
        ip.bits = 128;
        return ip;
    }
    return std::nullopt;
}

// "address/prefix" holding host, both of one family; false for anything
// that is not such a block.
bool InBlock(std::string_view block, std::string_view host) {
    const std::size_t slash = block.find('/');
    if (slash == std::string_view::npos) return false;
    const std::optional<IpBytes> network = IpLiteral(Unbracketed(block.substr(0, slash)));
    const std::optional<IpBytes> address = IpLiteral(host);
    // An IPv4 block never holds an IPv6 address, nor the reverse.
    if (!network || !address || network->bits != address->bits) return false;
    const std::string_view digits = block.substr(slash + 1);
    int prefix = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    // from_chars stops quietly at the first character it cannot use, so the end is checked to
    // refuse "8x". It does accept a minus sign, hence the test for a negative prefix below.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return false;
    if (prefix < 0 || prefix > network->bits) return false;
    const int whole = prefix / 8;
    if (std::memcmp(network->bytes.data(), address->bytes.data(), static_cast<std::size_t>(whole)) != 0) return false;
    // This return also keeps a full prefix within the array: for /128 whole is 16, one past the
    // last byte. A prefix of 0 ends here too and matches every address of its family.
    if (prefix % 8 == 0) return true;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - prefix % 8));
    return (network->bytes[static_cast<std::size_t>(whole)] & mask) ==
           (address->bytes[static_cast<std::size_t>(whole)] & mask);
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        // Copied at once, since a later change to the environment may overwrite what getenv points
        // to.
        return std::string(value);
    };
}

bool NoProxyMatches(std::string_view list, std::string_view host) {
    const std::string name = LowerAscii(Unbracketed(host));
    if (name.empty()) return false;
    std::size_t start = 0;
    // start may equal the size, which reads the empty entry of an empty list or after a trailing
    // comma; the next start is then past the size and ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = TrimWhitespace(list.substr(start, end - start));
        start = end + 1;
        if (entry == "*") return true;
        if (entry.find('/') != std::string_view::npos) {
            if (InBlock(entry, name)) return true;
            continue;
        }
        // Without its leading dot, ".example.com" matches example.com itself as well as the hosts
        // below it.
        if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
        const std::string wanted = LowerAscii(Unbracketed(entry));
        if (wanted.empty()) continue;
        if (name == wanted) return true;
        if (name.size() > wanted.size() && name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0 &&
            name[name.size() - wanted.size() - 1] == '.')
            return true;
    }
    return false;
}

ProxyRoute ProxyFor(const ParsedUrl& url, const RequestOptions& options, const EnvironmentLookup& lookup) {
    ProxyRoute route;
    // http_proxy has no upper-case form: a CGI program gets HTTP_PROXY from a request's "Proxy:" header.
    std::optional<std::string> setting;
    // An option that is set but blank means no proxy at all: the environment is not asked.
    if (options.proxySet) {
        const std::string_view given = TrimWhitespace(options.proxy);
        if (!given.empty()) setting = std::string(given);
    } else {
        setting = url.scheme == "https" ? FirstSet(lookup, {"https_proxy", "HTTPS_PROXY"})
                                        : FirstSet(lookup, {"http_proxy"});
        if (!setting) setting = FirstSet(lookup, {"all_proxy", "ALL_PROXY"});
    }
    if (!setting) return route;
    // An empty noProxy option still replaces the environment's list, and so exempts no host.
    const std::optional<std::string> noProxy =
        options.noProxySet ? std::optional<std::string>(options.noProxy) : FirstSet(lookup, {"no_proxy", "NO_PROXY"});
    if (noProxy && NoProxyMatches(*noProxy, url.host)) return route;

    const ParsedUrl proxy = ParseUrl(*setting);
    // Set before the checks, so an unusable setting comes back as a proxy route with an error and
    // cannot be mistaken for a direct connection.
    route.use = true;
    const bool socks = proxy.scheme == "socks5" || proxy.scheme == "socks5h";
    if (!proxy.ok || (proxy.scheme != "http" && !socks)) {
        route.error = "Unusable proxy setting \"" + MaskPassword(*setting) + "\": " +
                      (proxy.ok ? "only http://, socks5:// and socks5h:// proxies are supported" : proxy.error);
        return route;
    }
    route.kind = !socks ? ProxyRoute::Kind::Http
                        : (proxy.scheme == "socks5" ? ProxyRoute::Kind::Socks5 : ProxyRoute::Kind::Socks5h);
    route.host = proxy.host;
    route.port = HasExplicitPort(*setting) ? proxy.port : kDefaultProxyPort;
    // SOCKS5 sends name and password as separate fields, while an HTTP proxy takes them together
    // in one header value.
    if (proxy.hasUserInfo && socks) {
        route.user = proxy.user;
        route.password = proxy.password;
    } else if (proxy.hasUserInfo) {
        route.authorization = BasicCredentials(proxy.user, proxy.password);
    }
    // Built from host and port alone, so no credentials appear in it.
    route.shown = "proxy " + HostInUrlForm(proxy) + ":" + std::to_string(route.port);
    return route;
}

}  // namespace engine
