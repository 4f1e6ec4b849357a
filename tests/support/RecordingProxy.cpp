#include "support/RecordingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/ScriptedHttpServer.h"

namespace test {

namespace {

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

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
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            if (!SendAll(p[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) return;
        }
    }
}

}  // namespace

RecordingProxy::RecordingProxy() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("bind/listen failed");
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

RecordingProxy::~RecordingProxy() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

void RecordingProxy::Refuse(std::string status) {
    std::lock_guard<std::mutex> guard(mutex_);
    refusal_ = std::move(status);
}

std::vector<std::string> RecordingProxy::Requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void RecordingProxy::Loop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) Serve(fd);
    }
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
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(head);
        refusal = refusal_;
    }
    if (head.starts_with("CONNECT ")) {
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
