/*
 * Drives the CONNECT exchange that opens a tunnel through a proxy, with answers given as strings
 * and no socket. A tunnel is first given the proxy's label with Reset, then Request makes the text
 * to send, and Feed takes the answer until it returns true or throws DownloadFailure. A refused
 * tunnel must stay closed, and its error must name the proxy.
 */
#include "engine/ProxyTunnel.h"

#include <gtest/gtest.h>

#include "engine/DownloadFailure.h"
#include "engine/EngineErrors.h"

using namespace engine;

TEST(ProxyTunnel, OpensOnATwoHundredAndNamesTheProxyOtherwise) {
    // Beside plain acceptance, these cover bare \n line ends, a status without a reason phrase,
    // whose message then ends at the number, and a header refused for its size although its status
    // is 200.
    struct Case {
        std::string answer;
        const char* failure;  // empty: the tunnel opens
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\nProxy-Agent: p\n\n", ""},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
         "The proxy p:3128 refused the tunnel to [::1]:8443: HTTP 407 Proxy Authentication Required"},
        {"HTTP/1.1 502\r\n\r\n", "The proxy p:3128 refused the tunnel to [::1]:8443: HTTP 502"},
        {"SSH-2.0-x\r\n\r\n", "The proxy p:3128 did not answer CONNECT in HTTP"},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
         "The proxy p:3128 sent too large an answer to CONNECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 40));
        ProxyTunnel tunnel;
        tunnel.Reset("proxy p:3128");
        EXPECT_TRUE(tunnel.Request("https://[::1]:8443/f", "").starts_with("CONNECT [::1]:8443 HTTP/1.1\r\n"));
        EXPECT_TRUE(tunnel.Awaiting());
        try {
            // The first answer is 39 bytes long, so its closing \r\n\r\n (offsets 35 to 38) is
            // split over the last two pieces: Feed must remember what came before.
            bool open = false;
            // The answer arrives in pieces of three bytes.
            for (std::size_t at = 0; at < c.answer.size() && !open; at += 3)
                open = tunnel.Feed(std::string_view(c.answer).substr(at, 3), "https://[::1]:8443/f");
            // Reached only when nothing was thrown, so a case that expects a failure is caught
            // here.
            EXPECT_STREQ(c.failure, "");
            EXPECT_TRUE(open);
            EXPECT_TRUE(tunnel.Open());
            EXPECT_FALSE(tunnel.Awaiting());
        } catch (const DownloadFailure& f) {
            EXPECT_EQ(f.number, ErrProxy);
            EXPECT_EQ(f.description, c.failure);
            EXPECT_FALSE(tunnel.Open());
        }
    }
}

// A TLS server waits for our hello: bytes behind the proxy's yes are not one.
TEST(ProxyTunnel, BytesBehindTheAnswerAreNoTlsServer) {
    ProxyTunnel tunnel;
    tunnel.Reset("proxy p:3128");
    tunnel.Request("https://h/f", "");
    try {
        // The surplus comes in the same call as the blank line, so the call that completes the
        // answer must notice it.
        tunnel.Feed("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n", "https://h/f");
        ADD_FAILURE() << "the tunnel opened";
    } catch (const DownloadFailure& f) {
        // The proxy did accept, so the error is the handshake's and not ErrProxy.
        EXPECT_EQ(f.number, sockets::ErrTlsHandshake);
        EXPECT_NE(f.description.find("through the proxy p:3128, bytes came before the handshake began"), std::string::npos)
            << f.description;
    }
    EXPECT_FALSE(tunnel.Open());
}
