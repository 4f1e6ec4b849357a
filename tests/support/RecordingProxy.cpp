/*
 * Runs an HTTP proxy on a background thread: the constructor opens the listener and starts the
 * accept loop, which hands connections to Serve. Serve reads a request head, logs it, then answers
 * it itself or, for CONNECT, relays bytes to a loopback port through Pump. The log and the refusal
 * status are shared with the test's thread under mutex_.
 */
#include "support/RecordingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/LoopbackSocket.h"

#include "support/ScriptedHttpServer.h"

namespace test {

namespace {

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves bytes both ways until one side closes, at most 10 s of silence.
void Pump(int a, int b) {
    char buffer[65536];
    for (;;) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(p, 2, 10000) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            // poll reports POLLHUP and POLLERR unasked; recv then gives what is left, or 0 or -1,
            // which ends the tunnel.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            if (!SendAll(p[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) return;
        }
    }
}

}  // namespace

RecordingProxy::RecordingProxy() {
    const LoopbackListener listener = ListenOnLoopback(false, 16, "bind/listen failed");
    listenFd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Loop(); });
}

RecordingProxy::~RecordingProxy() {
    stop_ = true;
    // The loop uses listenFd_ until it ends, so the descriptor is closed only after the join.
    thread_.join();
    ::close(listenFd_);
}

// An empty status lets CONNECT through again.
void RecordingProxy::Refuse(std::string status) {
    std::lock_guard<std::mutex> guard(mutex_);
    refusal_ = std::move(status);
}

std::vector<std::string> RecordingProxy::Requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void RecordingProxy::Loop() {
    AcceptUntilStopped(listenFd_, stop_, 50, [this](int fd) { Serve(fd); });
}

void RecordingProxy::Serve(int fd) {
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string refusal;
    {
        // Logged before an answer goes out, so a client that has its answer finds its request in
        // Requests(). The refusal is copied so that the lock is not held while a tunnel is open.
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(head);
        refusal = refusal_;
    }
    if (head.starts_with("CONNECT ")) {
        // For "CONNECT host:443 HTTP/1.1", end is 16 and colon 12, so the three characters from 13
        // give 443. Searching backwards from end keeps off the colons of later header lines; the
        // host name is ignored.
        const std::size_t end = head.find(' ', 8);
        const std::size_t colon = head.rfind(':', end);
        const int port = std::atoi(head.substr(colon + 1, end - colon - 1).c_str());
        const int upstream = refusal.empty() ? ConnectLoopback(port) : -1;
        if (upstream < 0) {
            SendAll(fd, HttpResponse(refusal.empty() ? "502 Bad Gateway" : refusal, "Content-Length: 0\r\n"));
        } else {
            SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
            Pump(fd, upstream);
            ::close(upstream);
        }
    } else {
        SendAll(fd, HttpOk("from proxy"));
    }
    ::close(fd);
}

}  // namespace test
