// The bytes of a request, built from what is asked and nothing else: no
// socket, no state of a connection, so every header rule is a case in a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/RequestOptions.h"

namespace engine {

// One GET as a connection asks it.
struct GetRequest {
    std::string url;            // the URL as stored (credentials, if any, still in it)
    bool absoluteForm = false;  // the target is the whole URL: a plain proxy carries it
    const RequestOptions* options = nullptr;  // none: the defaults
    // The URL the user named: the Authorization and Cookie fields among the
    // options' extra headers go only to its origin. Empty: url's own.
    std::string fieldsOrigin;
    // Bytes asked for: from rangeStart, up to and including rangeLast when
    // it is not negative, else to the end of the file.
    bool ranged = false;
    std::int64_t rangeStart = 0;
    std::int64_t rangeLast = -1;
    std::string ifRange;  // the version the range must be of; empty for any
    // "Basic ..." for a plain proxy that wants it; empty otherwise.
    std::string proxyAuthorization;
};

// The request head, ending in the blank line.
std::string BuildGetRequest(const GetRequest& request);

// CONNECT for the origin of url through a proxy, with its credentials when
// proxyAuthorization is not empty.
std::string BuildConnectRequest(std::string_view url, std::string_view proxyAuthorization);

// The "host:port" a tunnel is asked for ("[::1]:443" for an IPv6 literal).
std::string TunnelAuthority(std::string_view url);

// A header as a trace may show it: the credentials of the fields that carry
// them (Authorization, Proxy-Authorization, Cookie, Set-Cookie) replaced by
// "****"; the scheme word of the first two is kept.
std::string MaskCredentials(std::string_view header);

// Whether a "Name: value" field has this name (letter case ignored).
bool HeaderNameIs(std::string_view field, std::string_view name);

}  // namespace engine
