// What the TLS connections of one download share: one OpenSSL context (the
// system's trust store, an extra CA file, or no verification at all; TLS 1.2
// and up; ALPN "http/1.1") and the latest session of each server, so that the
// later connections resume it instead of a full handshake.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace sockets {

struct TlsSettings {
    std::string caFile;     // trusted besides the system's store; empty none
    bool insecure = false;  // no verification of the server's certificate
    // Bodies received into a file are decrypted on the worker threads
    // (TlsWorkerPool.h) while at least this many TLS connections that allow
    // them are open in the process; else on the loop thread. 1: always, 0:
    // never. A lone connection gains nothing from a worker and pays for the
    // hand-overs.
    int workersFrom = 0;
};

class TlsClientContext {
public:
    // nullptr with the reason in *error when OpenSSL refuses the settings.
    static std::shared_ptr<TlsClientContext> Create(const TlsSettings& settings, std::string* error);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    SSL_CTX* Native() const { return ctx_; }
    bool Insecure() const { return insecure_; }
    int WorkersFrom() const { return workersFrom_; }

    // A copy of the session to offer to server (its name and port), or
    // nullptr; the caller frees it. A copy, because OpenSSL marks a TLS 1.3
    // session it has resumed as used up, which would spoil it for the others.
    SSL_SESSION* SessionCopyFor(const std::string& server) const;
    // Takes over the reference to session as the newest for server. Safe
    // from a worker thread, where a ticket may arrive during a body.
    void Remember(const std::string& server, SSL_SESSION* session);

private:
    TlsClientContext() = default;
    SSL_CTX* ctx_ = nullptr;
    bool insecure_ = false;
    int workersFrom_ = 0;
    mutable std::mutex sessionsLock_;
    std::map<std::string, SSL_SESSION*> sessions_;
};

}  // namespace sockets
