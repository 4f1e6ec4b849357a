// A TLS server for tests on 127.0.0.1 or [::1], on OpenSSL and a thread of
// its own: each connection does the handshake with the given certificate,
// reads one request up to its blank line, records it with the name the
// client sent (SNI) and whether the session was resumed, and answers with
// the handler's bytes, ending with close_notify or with a bare close.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace test {

class TlsTestServer {
public:
    struct Answer {
        std::string bytes;
        bool closeNotify = true;  // false: the TCP close alone ends the stream
    };
    struct Seen {
        std::string request;
        std::string serverName;  // SNI; empty when none was sent
        bool resumed = false;
        std::string version;  // "TLSv1.3", "TLSv1.2"
    };
    using Handler = std::function<Answer(const std::string& request)>;
    // Answers as a server that offers ranges of content does (206 for a
    // Range, else the whole with Accept-Ranges); content must outlive it.
    static Handler RangesOf(const std::string& content);

    // certificate: a name of TestCaFolder() ("good", "expired", ...);
    // tls12: TLS 1.2 at most (else up to 1.3).
    TlsTestServer(const std::string& certificate, Handler handler, bool ipv6 = false, bool tls12 = false);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // Each connection on a thread of its own from now on, as a real server
    // serves them side by side.
    void ServeConcurrently() { concurrent_ = true; }
    int port() const { return port_; }
    std::vector<Seen> Requests() const;
    int Handshakes() const { return handshakes_.load(); }

private:
    void Loop();
    void Serve(int fd);

    SSL_CTX* ctx_ = nullptr;
    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakes_{0};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread thread_;
    std::atomic<bool> concurrent_{false};
    std::vector<std::thread> serving_;  // the loop's thread alone touches it until the end
};

}  // namespace test
