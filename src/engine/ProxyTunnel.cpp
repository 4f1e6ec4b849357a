/*
 * Gathers the proxy's reply to CONNECT across however many pieces it arrives in, and decides
 * whether the tunnel opens. Reset prepares the state, Request marks the answer as awaited, and
 * Feed then takes each piece until it returns true or throws. A throw leaves the tunnel awaiting
 * and not open, so Reset comes before another attempt.
 */
#include "engine/ProxyTunnel.h"

#include "engine/DownloadFailure.h"
#include "engine/EngineErrors.h"
#include "engine/RequestBuilder.h"

namespace engine {

void ProxyTunnel::Reset(std::string proxyShown) {
    proxyShown_ = std::move(proxyShown);
    awaiting_ = open_ = false;
    scanner_.Reset();
    answer_.clear();
}

std::string ProxyTunnel::Request(std::string_view url, std::string_view proxyAuthorization) {
    awaiting_ = true;
    return BuildConnectRequest(url, proxyAuthorization);
}

bool ProxyTunnel::Feed(std::string_view piece, std::string_view url) {
    const std::size_t end = scanner_.Scan(piece);
    const std::size_t take = end == std::string_view::npos ? piece.size() : end;
    // Checked before appending, so answer_ never grows past the limit; bytes behind the end of the
    // header do not count towards it.
    if (answer_.size() + take > kMaxHeaderBytes)
        throw DownloadFailure(ErrProxy, FailureText("sent too large an answer to CONNECT"));
    answer_.append(piece.substr(0, take));
    if (end == std::string_view::npos) return false;
    const StatusLine status = ParseStatusLine(answer_);
    if (!status.ok) throw DownloadFailure(ErrProxy, FailureText("did not answer CONNECT in HTTP"));
    // Any 2xx opens the tunnel; a 407 or a redirection ends here as a refusal.
    if (status.code < 200 || status.code >= 300)
        throw DownloadFailure(ErrProxy, FailureText("refused the tunnel to " + TunnelAuthority(url) + ": HTTP " +
                                                    std::to_string(status.code) +
                                                    (status.reason.empty() ? "" : " " + status.reason)));
    // A TLS server speaks only after our hello: bytes already behind the
    // answer are something else talking through the tunnel.
    if (take < piece.size())
        throw DownloadFailure(sockets::ErrTlsHandshake,
                              "TLS failed during the handshake: through the " + proxyShown_ +
                                  ", bytes came before the handshake began, so what answers is no TLS server");
    awaiting_ = false;
    open_ = true;
    answer_.clear();
    scanner_.Reset();
    return true;
}

}  // namespace engine
