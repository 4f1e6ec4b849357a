// The CONNECT exchange that opens a tunnel through a proxy to an https
// origin: the request, then the proxy's answer read as it arrives. The TLS
// handshake with the origin begins only once the tunnel is open.
#pragma once

#include <string>
#include <string_view>

#include "engine/HttpResponse.h"

namespace engine {

class ProxyTunnel {
public:
    // For messages: "proxy host:port".
    void Reset(std::string proxyShown);
    // The CONNECT request for url's origin; from now on the answer is awaited.
    std::string Request(std::string_view url, std::string_view proxyAuthorization);
    bool Awaiting() const { return awaiting_; }
    bool Open() const { return open_; }
    // Takes a piece of the proxy's answer; true once the tunnel is open.
    // Throws DownloadFailure (ErrProxy, naming the proxy) for an answer that
    // is not HTTP, refuses, or grows past the header limit.
    bool Feed(std::string_view piece, std::string_view url);
    // "The proxy host:port " + what.
    std::string FailureText(const std::string& what) const { return "The " + proxyShown_ + " " + what; }

private:
    std::string proxyShown_;
    bool awaiting_ = false;  // CONNECT sent, the proxy's answer not read yet
    bool open_ = false;
    HeaderEndScanner scanner_;
    std::string answer_;
};

}  // namespace engine
