// What the socket object reads and writes through once a TCP stream is
// connected. Plain TCP is the bottom; a layer (TLS, a proxy's greeting) sits
// on the one below it and owns it, so a stack of them looks like one
// transport to the object, whose own logic never asks which it has.
//
// Failures: a receive that fails at once throws SocketException (the object
// names the procedure); an end of the stream is a ReadEnd, raised by the
// object as its event once the listener has the bytes before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Files.h"

namespace sockets {

class Transport {
public:
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    enum class Progress { Done, Waiting, Failed };
    enum class ReadEnd {
        Full,       // the limit was reached; the layer may hold more than the socket shows
        Waiting,    // nothing more for now
        Closed,     // the peer ended the stream properly
        Truncated,  // the stream ended without its proper end
        Failed,
    };
    // What the peer's close of the TCP stream means here.
    enum class PeerClose {
        Final,  // the end of the data: the stream is over
        Drain,  // the layer may still hold data; its own end (or its absence) decides
        Later,  // a worker holds the stream: asked again after the next read notification, which follows
    };

    // The layer's opening over a freshly connected stream (a handshake),
    // driven by the socket's notifications until Done or Failed.
    virtual Progress Open() = 0;
    // Raw bytes for the layer above: > 0 taken, 0 the end of the stream, or
    // SocketError with platform::net::LastError() (WSAEWOULDBLOCK: none now).
    // The caller reads on until none are there now, or asks for the next
    // notification itself (platform::net::NotifyReadAgain) when it stops early.
    virtual long Receive(char* buffer, std::size_t length) = 0;
    // While on, Receive and Write run on a worker thread: the system calls
    // alone, the notification bookkeeping left to the loop thread.
    virtual void SetOffLoop(bool on) = 0;
    // Appends what arrived to out, about limit at most.
    virtual ReadEnd ReadInto(std::string& out, std::size_t limit) = 0;
    struct FileRead {
        std::int64_t bytes = 0;  // written into the file
        ReadEnd end = ReadEnd::Waiting;
        int fileError = 0;       // errno of a failed write, else 0
    };
    // Up to maxLen bytes into the open file at offset.
    virtual FileRead ReadToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen) = 0;
    // Bytes taken (> 0), 0 when there is no room now, -1 on failure.
    virtual long Write(const char* data, std::size_t length) = 0;
    virtual PeerClose AtPeerClose() = 0;
    // The layer's own proper end, once, without waiting for the peer's.
    virtual void Shutdown() = 0;
    // Whether the opening resumed an earlier session.
    virtual bool Resumed() const = 0;

    // After a failure: the number (a socket error code or one of TlsErrors.h) and its text.
    std::int32_t FailureNumber() const { return failureNumber_; }
    const std::string& FailureText() const { return failureText_; }

protected:
    Transport() = default;
    void Fail(std::int32_t number, std::string text) {
        failureNumber_ = number;
        failureText_ = std::move(text);
    }

private:
    std::int32_t failureNumber_ = 0;
    std::string failureText_;
};

}  // namespace sockets
