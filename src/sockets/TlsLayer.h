// TLS as a layer over the transport below it (plain TCP, or a proxy's
// layer): a non-blocking handshake, then decryption into the caller's buffer
// and encryption of what it sends. Its records move through the lower
// transport (a BIO of our own), so the socket's notifications keep following
// what has been read.
#pragma once

#include <cstddef>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
    // With workers (the context's setting): a worker decrypts what the
    // listener asked for into one of the few buffers all connections share
    // (bytes wait in the kernel while none is free), and the read
    // notification that ends each pass lets the listener write it from there
    // on the loop thread. Without: decrypts into one buffer of the thread and
    // writes the file from there.
    FileRead ReadToFile(platform::files::FileHandle file, std::int64_t offset, std::int64_t maxLen) override;
    void SetOffLoop(bool on) override { lower_->SetOffLoop(on); }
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
    // The worker's part: decrypting ahead, one pass a job.
    void EnterWorkers();
    // budget: the most to decrypt.
    void StartPass(std::size_t budget);
    void RunPass();
    static void PassDone(std::uint64_t id);
    void AfterPass();
    // Ends the pass under way, if any, and waits for it: the loop thread
    // may then use the connection.
    void StopPass();
    bool Busy();
    // The buffers passes decrypt into are shared by all connections, a few
    // at a time (UI thread). TakeBuffer: false when none is free now; the
    // connection is then called (a read notification) once one is given back.
    bool TakeBuffer();
    // Hands a drained buffer back, to whoever waits for one.
    void GiveBackBuffer();
    std::size_t TakeAhead(char* into, std::size_t most);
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
    bool resumed_ = false;

    // Decrypting ahead on a worker. While busy_ the worker alone touches
    // ssl_, the lower transport and the fields below; the lock hands them over.
    bool onWorkers_ = false;
    std::uint64_t id_ = 0;  // whose pass a posted end is
    std::unique_ptr<char[]> ahead_;  // a buffer of the pool while it holds one
    bool waitingForBuffer_ = false;
    std::size_t aheadStart_ = 0, aheadEnd_ = 0;
    ReadEnd aheadStop_ = ReadEnd::Waiting;  // how the last pass stopped
    std::size_t passBudget_ = 0;            // the most a pass decrypts
    bool peerClosed_ = false;               // no more passes: the loop thread reads the rest
    std::mutex passLock_;
    std::condition_variable passDone_;
    bool busy_ = false;
    std::atomic<bool> cancel_{false};
};

}  // namespace sockets
