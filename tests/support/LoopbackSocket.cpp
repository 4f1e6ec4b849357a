/*
 * Gives tests plain TCP sockets on the loopback address. A listener from ListenOnLoopback is
 * passed to AcceptUntilStopped, which hands each client to a callback that can answer with
 * SendAll; the remaining functions probe ports and name resolution. Descriptors handed out belong
 * to the caller or the callback, which must close them.
 */
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test {

namespace {

// Takes the port in host order; port 0 lets the system choose one at bind.
sockaddr_in Loopback4(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

LoopbackListener ListenOnLoopback(bool ipv6, int backlog, const std::string& failure) {
    LoopbackListener listener;
    listener.fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener.fd < 0) throw std::runtime_error(failure);
    // Zeroed storage leaves the IPv6 port at 0 too, so both families get a port from the system.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    } else {
        *reinterpret_cast<sockaddr_in*>(&storage) = Loopback4(0);
        length = sizeof(sockaddr_in);
    }
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(listener.fd, backlog) != 0) {
        ::close(listener.fd);
        throw std::runtime_error(failure);
    }
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&storage), &length);
    listener.port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                               : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return listener;
}

void AcceptUntilStopped(int listenFd, const std::atomic<bool>& stop, int sliceMs,
                        const std::function<void(int)>& serve) {
    // The flag is read between polls, so a stop is noticed after about sliceMs even when no client
    // comes. serve runs on this thread, and further clients wait in the backlog until it returns.
    while (!stop) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, sliceMs) != 1) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) serve(fd);
    }
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // One send may take only part: if 4 of 10 bytes go, the next starts at offset 4 with 6
        // left. MSG_NOSIGNAL makes a closed peer a false result instead of a SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint16_t FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback4(0);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

bool LoopbackAccepts(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback4(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

bool LocalhostIsIpv6First() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &result) != 0) return false;
    // Only the first address counts, since the question is which family comes first.
    const bool ipv6 = result && result->ai_family == AF_INET6;
    ::freeaddrinfo(result);
    return ipv6;
}

}  // namespace test
