// Which proxy a request goes through, read from the environment the way curl
// reads it: http_proxy (lower case only) for http URLs, https_proxy or
// HTTPS_PROXY for https URLs, all_proxy or ALL_PROXY when the scheme's own
// is not set, and no_proxy or NO_PROXY for the hosts that go straight; where
// both cases are set the lower-case one wins. Both front ends get it this
// way, since the engine reads it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/RequestOptions.h"
#include "engine/Url.h"

namespace engine {

struct ProxyRoute {
    enum class Kind {
        Http,     // http://: the request in absolute form, or a CONNECT tunnel for https
        Socks5,   // socks5://: the server's name resolved here, its address to the proxy
        Socks5h,  // socks5h://: the name to the proxy, which resolves it
    };
    bool use = false;
    Kind kind = Kind::Http;
    std::string host;           // without brackets
    int port = 0;
    std::string authorization;  // "Basic ..." for Proxy-Authorization; empty without credentials
    std::string user;           // a SOCKS5 proxy's login, when its URL has one
    std::string password;       // never shown
    std::string shown;          // "proxy host:port", for messages; never the password
    std::string error;          // a proxy setting that cannot be used (the request fails)
};

// The environment's value of a variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;
EnvironmentLookup ProcessEnvironment();

// options.noProxy, when set, stands for no_proxy; options.proxy, when set,
// for every proxy variable (empty: no proxy).
ProxyRoute ProxyFor(const ParsedUrl& url, const RequestOptions& options,
                    const EnvironmentLookup& lookup = ProcessEnvironment());

// A comma list of host names, domain suffixes, IP addresses, CIDR blocks
// ("127.0.0.0/8", "::1/128") or "*": a host matches an entry it equals or
// that it ends with after a ".", without regard to case (a leading dot of an
// entry is ignored); an IP literal matches a block that holds it. Names are
// never resolved for this.
bool NoProxyMatches(std::string_view list, std::string_view host);

}  // namespace engine
