/*
 * Runs a TLS server whose accept thread passes each connection to Serve, inline or on a thread of
 * its own. Serve shakes hands, reads a request, logs it under the mutex that Requests also takes,
 * and only then calls the handler and writes its answer. The SSL_CTX is shared by all connections,
 * so it is set up before the accept thread starts and freed after every thread is joined.
 */
#include "support/TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

#include "support/LoopbackSocket.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestCa.h"

namespace test {

TlsTestServer::TlsTestServer(const std::string& certificate, Handler handler, bool ipv6, bool tls12)
    : handler_(std::move(handler)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, TestCaFile(certificate + ".pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, TestCaFile(certificate + ".key").c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("the test certificate " + certificate + " cannot be loaded");
    if (tls12) SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    // Marks the sessions as belonging to this server; OpenSSL resumes one only where the context
    // matches. 8 is the length of the name.
    SSL_CTX_set_session_id_context(ctx_, reinterpret_cast<const unsigned char*>("parvelio"), 8);
    const LoopbackListener listener = ListenOnLoopback(ipv6, 16, "bind/listen failed");
    listenFd_ = listener.fd;
    port_ = listener.port;
    // A client that goes away mid-answer must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] { Loop(); });
}

// With the accept thread joined first, nothing adds to serving_ while it is walked.
TlsTestServer::~TlsTestServer() {
    stop_ = true;
    thread_.join();
    for (std::thread& t : serving_) t.join();
    ::close(listenFd_);
    SSL_CTX_free(ctx_);
}

TlsTestServer::Handler TlsTestServer::RangesOf(const std::string& content) {
    return [&content](const std::string& request) -> Answer {
        const auto size = static_cast<std::int64_t>(content.size());
        std::int64_t start = 0, end = size - 1;
        if (!ParseRangeRequest(request, &start, &end)) {
            return {HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(size) + "\r\n",
                                 content)};
        }
        // A negative end or one beyond the content means the last byte. With 10 bytes and a range
        // of 4 to 99, end becomes 9 and the body has 9 - 4 + 1 = 6 bytes.
        if (end < 0 || end >= size) end = size - 1;
        const std::string body =
            content.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
        return {HttpResponse("206 Partial Content",
                             "Accept-Ranges: bytes\r\nContent-Range: bytes " + std::to_string(start) + "-" +
                                 std::to_string(end) + "/" + std::to_string(size) +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                             body)};
    };
}

std::vector<TlsTestServer::Seen> TlsTestServer::Requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
}

void TlsTestServer::Loop() {
    AcceptUntilStopped(listenFd_, stop_, 50, [this](int fd) {
        // Looked at per connection, so switching affects those accepted afterwards.
        if (concurrent_) {
            serving_.emplace_back([this, fd] { Serve(fd); });
        } else {
            Serve(fd);  // one at a time: most tests are sequential
        }
    });
}

void TlsTestServer::Serve(int fd) {
    // Served inline, a client that stalls holds up all later ones, so a blocked read or write
    // fails after 5 s.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // A failed handshake is neither counted nor logged and goes straight to the cleanup.
    if (SSL_accept(ssl) == 1) {
        ++handshakes_;
        Seen seen;
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        seen.serverName = name ? name : "";
        seen.resumed = SSL_session_reused(ssl) == 1;
        seen.version = SSL_get_version(ssl);
        char buffer[4096];
        // The blank line may be split between two reads, so the whole text is searched each time.
        // If the client closes or times out first, the partial request is still logged and
        // answered.
        while (seen.request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            seen_.push_back(seen);
        }
        const Answer answer = handler_(seen.request);
        std::size_t sent = 0;
        while (sent < answer.bytes.size()) {
            const int n = SSL_write(ssl, answer.bytes.data() + sent, static_cast<int>(answer.bytes.size() - sent));
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        // A single call sends close_notify without waiting for the client's own.
        if (answer.closeNotify) SSL_shutdown(ssl);
    }
    // OpenSSL's error queue belongs to the thread, and inline connections share one, so leftovers
    // would be seen by the next.
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace test
