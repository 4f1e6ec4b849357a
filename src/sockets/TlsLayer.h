// TLS over one connected TCP socket, the layer between the socket object and
// its bytes: a non-blocking handshake, then decryption into the caller's
// buffer and encryption of what it sends. Its records move through the
// platform's Recv and Send on the socket (a BIO of our own), so the
// socket's notifications keep following what has been read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Net.h"
#include "sockets/TlsClientContext.h"

typedef struct ssl_st SSL;

namespace sockets {

class TlsLayer {
public:
    // serverName: the host of the URL; a name gets SNI and a name check, an
    // IP literal a check against the certificate's IP addresses.
    TlsLayer(std::shared_ptr<TlsClientContext> context, platform::net::Socket socket, std::string serverName,
             int port);
    ~TlsLayer();
    TlsLayer(const TlsLayer&) = delete;
    TlsLayer& operator=(const TlsLayer&) = delete;

    enum class Progress { Done, Waiting, Failed };
    Progress Handshake();

    enum class ReadEnd {
        Full,       // the limit was reached; more may be waiting
        Waiting,    // nothing more for now
        Closed,     // close_notify: the peer ended the stream properly
        Truncated,  // the stream ended without close_notify
        Failed,
    };
    // Appends decrypted bytes to out, about limit at most.
    ReadEnd ReadInto(std::string& out, std::size_t limit);
    // Decrypts into buffer until it is full or nothing more is there; *got
    // says how much it holds (some may come before an end).
    ReadEnd Read(char* buffer, std::size_t capacity, std::size_t* got);
    // Whether records or decrypted bytes wait inside the layer, where the
    // socket's notifications cannot see them.
    bool HasPending() const;
    // Bytes taken (> 0), 0 when the socket has no room now, -1 on failure.
    long Write(const char* data, std::size_t length);
    // Sends close_notify once, without waiting for the peer's.
    void Shutdown();

    bool Resumed() const;
    // After Failed: the number (a socket error code when the socket failed,
    // else one of TlsErrors.h) and its text.
    std::int32_t FailureNumber() const { return failureNumber_; }
    const std::string& FailureText() const { return failureText_; }

private:
    struct Bio;
    void Fail(std::int32_t number, std::string text);
    void FailFromOpenSsl(int result, const char* doing);
    ReadEnd ReadFailed(int result);

    std::shared_ptr<TlsClientContext> context_;
    platform::net::Socket socket_;
    std::string serverName_;
    std::string sessionKey_;  // name and port: whose session may be resumed
    SSL* ssl_ = nullptr;
    bool ready_ = false;
    bool endOfStream_ = false;  // the socket read its end
    int socketError_ = 0;       // a receive or send failed with this code
    std::int32_t failureNumber_ = 0;
    std::string failureText_;
};

}  // namespace sockets
