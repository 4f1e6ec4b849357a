#include "engine/ProxyEnvironment.h"

#include <cstdlib>

#include "engine/Ascii.h"

namespace engine {

namespace {

// curl's port for a proxy URL that names none.
constexpr int kDefaultProxyPort = 1080;

std::string_view Unbracketed(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// The first of the names that is set and not empty.
std::optional<std::string> FirstSet(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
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
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos) text.remove_prefix(at + 1);
    const std::size_t bracket = text.rfind(']');
    const std::size_t colon = text.rfind(':');
    return colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket) &&
           colon + 1 < text.size();
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

bool NoProxyMatches(std::string_view list, std::string_view host) {
    const std::string name = LowerAscii(Unbracketed(host));
    if (name.empty()) return false;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = TrimWhitespace(list.substr(start, end - start));
        start = end + 1;
        if (entry == "*") return true;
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
    const std::optional<std::string> setting =
        url.scheme == "https" ? FirstSet(lookup, {"https_proxy", "HTTPS_PROXY"}) : FirstSet(lookup, {"http_proxy"});
    if (!setting) return route;
    const std::optional<std::string> noProxy =
        options.noProxySet ? std::optional<std::string>(options.noProxy) : FirstSet(lookup, {"no_proxy", "NO_PROXY"});
    if (noProxy && NoProxyMatches(*noProxy, url.host)) return route;

    const ParsedUrl proxy = ParseUrl(*setting);
    route.use = true;
    if (!proxy.ok || proxy.scheme != "http") {
        route.error = "Unusable proxy setting \"" + MaskPassword(*setting) + "\": " +
                      (proxy.ok ? "only http:// proxies are supported" : proxy.error);
        return route;
    }
    route.host = proxy.host;
    route.port = HasExplicitPort(*setting) ? proxy.port : kDefaultProxyPort;
    if (proxy.hasUserInfo) route.authorization = BasicCredentials(proxy.user, proxy.password);
    route.shown = "proxy " + HostInUrlForm(proxy) + ":" + std::to_string(route.port);
    return route;
}

}  // namespace engine
