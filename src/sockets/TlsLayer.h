// TLS as a layer over the transport below it (plain TCP, or a proxy's
// layer): a non-blocking handshake, then decryption into the caller's buffer
// and encryption of what it sends. Its records move through the lower
// transport (a BIO of our own), so the socket's notifications keep following
// what has been read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Net.h"
#include "sockets/TlsClientContext.h"
#include "sockets/Transport.h"

typedef struct ssl_st SSL;

namespace sockets {

class TlsLayer final : public Transport {
public:
    // serverName: the host of the URL; a name gets SNI and a name check, an
    // IP literal a check against the certificate's IP addresses. socket: the
    // stream's, for its notifications.
    TlsLayer(std::unique_ptr<Transport> lower, platform::net::Socket socket,
             std::shared_ptr<TlsClientContext> context, std::string serverName, int port);
    ~TlsLayer() override;

    // The handshake.
    Progress Open() override;
    long Receive(char* buffer, std::size_t length) override;
    ReadEnd ReadInto(std::string& out, std::size_t limit) override;
    // Decrypts into one buffer of the thread and writes the file from there:
    // many records a write, and no buffer of the connection's own.
    FileRead ReadToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen) override;
    long Write(const char* data, std::size_t length) override;
    // A TCP end is a truncation unless close_notify came before it.
    PeerClose AtPeerClose() override;
    // Sends close_notify once, without waiting for the peer's.
    void Shutdown() override;
    bool Resumed() const override;

    // Decrypts into buffer until it is full or nothing more is there; *got
    // says how much it holds (some may come before an end).
    ReadEnd Read(char* buffer, std::size_t capacity, std::size_t* got);

private:
    struct Bio;
    void FailFromOpenSsl(int result, const char* doing);
    ReadEnd ReadFailed(int result);

    std::unique_ptr<Transport> lower_;
    platform::net::Socket socket_;
    std::shared_ptr<TlsClientContext> context_;
    std::string serverName_;
    std::string sessionKey_;  // name and port: whose session may be resumed
    SSL* ssl_ = nullptr;
    bool ready_ = false;
    bool lowerOpen_ = false;
    bool endOfStream_ = false;  // the stream below read its end
    int socketError_ = 0;       // a receive or send below failed with this code
};

}  // namespace sockets
