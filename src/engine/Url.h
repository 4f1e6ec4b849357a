// Parsing of the http URLs a user types or a server sends in "Location", and
// the pieces of a request built from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct ParsedUrl {
    bool ok = false;
    std::string error;   // why it failed, for the Error event
    std::string scheme;  // lower case; "http" when the text had none
    std::string host;    // without port
    int port = 80;
    std::string target;  // path and query as typed, "/" when empty; no fragment
};

// Scheme matched without regard to case; a missing scheme means http. Only
// the syntax is checked here: an unsupported scheme parses fine.
ParsedUrl ParseUrl(std::string_view url);

// The host of a URL with its port when that is not 80 (no scheme or path),
// as Referer carries it; empty when there is none.
std::string GetHostFromURL(std::string_view url);
// "host" for port 80, "host:port" otherwise: the value of the Host field.
std::string HostFieldValue(const ParsedUrl& url);
// The request target: path and query, percent-encoded for the wire; the
// whole URL when asked for a proxy that wants it.
std::string GetPathFromURL(std::string_view url, bool wholeUrl = false);

// Bytes outside printable ASCII become %XX of their UTF-8 bytes, spaces %20;
// everything else, existing escapes included, stays.
std::string PercentEncodeForWire(std::string_view text);

// A Location value made absolute against the URL it was received for.
std::string ResolveLocation(std::string_view base, std::string_view location);

// The text after the last "/" of the URL; empty without "/". A URL with
// nothing after its host yields the host name.
std::string GetFileNameFromURL(std::string_view url);

std::string_view TrimSpaces(std::string_view text);

}  // namespace engine
