// Parsing of the http and https URLs a user types or a server sends in
// "Location", and the pieces of a request built from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Ascii.h"  // TrimSpaces, which every caller of these applies first

namespace engine {

struct ParsedUrl {
    bool ok = false;
    std::string error;   // why it failed, for the Error event
    std::string scheme;  // lower case; "http" when the text had none
    std::string host;    // without port; an IPv6 literal without its brackets
    bool ipv6Literal = false;
    int port = 80;       // the scheme's own (80, 443) when the text has none
    std::string target;  // path and query as typed, "/" when empty; no fragment
    bool hasUserInfo = false;
    std::string user;      // percent-decoded
    std::string password;  // percent-decoded; never to be shown
};

// Scheme matched without regard to case; a missing scheme means http. Only
// the syntax is checked here: an unsupported scheme parses fine.
ParsedUrl ParseUrl(std::string_view url);

// 443 for https, 80 for anything else.
int DefaultPort(std::string_view scheme);

// The host of a URL with its port when that is not the scheme's own (no
// scheme, user or path; an IPv6 literal in brackets), as Referer carries it;
// empty when there is none.
std::string GetHostFromURL(std::string_view url);
// The host as written in a URL or Host field: an IPv6 literal in brackets.
std::string HostInUrlForm(const ParsedUrl& url);
// "host" for the scheme's own port, "host:port" otherwise: the value of the
// Host field ("[::1]:8080" for an IPv6 literal).
std::string HostFieldValue(const ParsedUrl& url);
// "scheme://host:port" always with the port: what credentials are bound to.
std::string OriginKey(const ParsedUrl& url);
// The request target: path and query, percent-encoded for the wire; for a
// proxy that wants it, the whole URL without its user name and password.
std::string GetPathFromURL(std::string_view url, bool wholeUrl = false);

// The URL as it may be shown anywhere (window, messages, logs): a password
// in it reads "***". Text that is not a URL comes back as it is.
std::string MaskPassword(std::string_view url);
// The URL with its user information ("user:password@") removed: what may be
// asked again of a URL whose password was never stored.
std::string UrlWithoutUserInfo(std::string_view url);

// url with the user information of from ("user:password@") when both have
// one origin and url has none of its own: a recorded URL whose password was
// never stored gets it back from the URL the user gave again. Otherwise url.
std::string WithUserInfoOf(std::string_view url, std::string_view from);
// Whether both URLs parse and have one origin (scheme, host and port).
bool SameOrigin(std::string_view a, std::string_view b);

// "Basic " and base64 of "user:password", for Authorization and
// Proxy-Authorization.
std::string BasicCredentials(std::string_view user, std::string_view password);

// Bytes outside printable ASCII become %XX of their UTF-8 bytes, spaces %20,
// a "%" not followed by two hexadecimal digits %25; everything else, existing
// escapes included, stays.
std::string PercentEncodeForWire(std::string_view text);

// A Location value made absolute against the URL it was received for.
std::string ResolveLocation(std::string_view base, std::string_view location);

// The text after the last "/" of the URL; empty without "/". A URL with
// nothing after its host yields the host name.
std::string GetFileNameFromURL(std::string_view url);

}  // namespace engine
