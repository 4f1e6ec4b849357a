/*
 * Accepts loopback connections on one thread and gives each client a thread that takes it through
 * the SOCKS5 steps in order: method choice, optional login, CONNECT request, reply, then a two-way
 * relay. One flag, ok, carries the outcome from step to step, so a failed step skips the rest and
 * leads straight to the closing of the socket. The log of CONNECTs is shared with the test's
 * thread under a mutex, while the stop flag and the count of refused logins are atomics.
 */
#include "support/Socks5TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/LoopbackSocket.h"

namespace test {

namespace {

// Loops because a TCP recv may return fewer bytes than asked for. False on a close, an error or
// the receive timeout, with out holding whatever had come by then. A count of 0 succeeds without
// reading, so an empty user name or password gets through.
bool ReadExactly(int fd, std::size_t count, std::string* out) {
    out->clear();
    char buffer[512];
    while (out->size() < count) {
        // Asks for no more than is still missing, so the bytes of the next message stay in the
        // socket for the next call.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - out->size()), 0);
        if (n <= 0) return false;
        out->append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Only loopback is ever a target: the tests reach nothing else.
int ConnectLoopback(int family, const unsigned char* address, int port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
        if (address[0] != 127) return -1;
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        std::memcpy(&a->sin_addr, address, 4);
        a->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *a;
    } else {
        if (std::memcmp(address, &in6addr_loopback, 16) != 0) return -1;
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        std::memcpy(&a->sin6_addr, address, 16);
        a->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *a;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Ten bytes: version 5, the code, a reserved zero, address type 1, four address bytes and two port
// bytes. The second literal needs its length spelled out because it holds zero bytes, at which a C
// string would end.
std::string Reply(int code) {
    // Bound address 0.0.0.0:0: the client has no use for it.
    return std::string("\x05", 1) + static_cast<char>(code) + std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
}

}  // namespace

Socks5TestServer::Socks5TestServer(Options options) : options_(std::move(options)) {
    const LoopbackListener listener =
        ListenOnLoopback(options_.ipv6, 16, "Socks5TestServer: cannot listen on loopback");
    listenFd_ = listener.fd;
    port_ = listener.port;
    // Started last, since the new thread reads listenFd_ at once.
    thread_ = std::thread([this] { Loop(); });
}

// The accept thread is joined first because it alone adds to clients_, which must not grow while
// it is walked. A relay sees stop_ after at most one poll of 100 ms; a handshake read that gets
// nothing gives up at its 5 s limit.
Socks5TestServer::~Socks5TestServer() {
    stop_ = true;
    thread_.join();
    for (std::thread& t : clients_) t.join();
    ::close(listenFd_);
}

std::string Socks5TestServer::Url(const std::string& scheme, const std::string& login) const {
    const std::string host = options_.ipv6 ? "[::1]" : "127.0.0.1";
    return scheme + "://" + (login.empty() ? "" : login + "@") + host + ":" + std::to_string(port_);
}

// Returns a copy made under the lock, so a test can walk it while clients go on adding entries.
std::vector<Socks5TestServer::Connect> Socks5TestServer::Connects() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connects_;
}

void Socks5TestServer::Loop() {
    AcceptUntilStopped(listenFd_, stop_, 50, [this](int fd) { clients_.emplace_back([this, fd] { Serve(fd); }); });
}

void Socks5TestServer::Serve(int fd) {
    // Bounds each blocking read of the handshake, so a silent client cannot keep its thread, and
    // the destructor's join, waiting forever.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string in;
    Connect asked;
    const bool wantsLogin = !options_.user.empty();
    bool ok = ReadExactly(fd, 2, &in) && in[0] == 5;
    std::string methods;
    // The cast matters where char is signed: a count of 200 would otherwise turn negative and then
    // into a huge size_t.
    ok = ok && ReadExactly(fd, static_cast<unsigned char>(in[1]), &methods);
    // Method 2 is user name and password, 0 is no login. Just the one that fits the options is
    // accepted, so a client offering only 0 to a proxy with a user gets 0xFF, "none acceptable".
    const char chosen = wantsLogin ? '\x02' : '\x00';
    if (ok && methods.find(chosen) == std::string::npos) {
        SendAll(fd, std::string("\x05\xFF", 2));
        ok = false;
    } else if (ok) {
        ok = SendAll(fd, std::string("\x05", 1) + chosen);
    }
    if (ok && wantsLogin) {
        std::string user, password;
        // The login message is version 1, a length and the user name, then a length and the
        // password.
        ok = ReadExactly(fd, 2, &in) && in[0] == 1 && ReadExactly(fd, static_cast<unsigned char>(in[1]), &user) &&
             ReadExactly(fd, 1, &in) && ReadExactly(fd, static_cast<unsigned char>(in[0]), &password);
        const bool right = ok && user == options_.user && password == options_.password;
        if (ok) SendAll(fd, std::string("\x01", 1) + (right ? '\x00' : '\x01'));
        // Only a complete login with wrong data is answered with 1 and counted; one that breaks
        // off gets neither.
        if (ok && !right) ++refusedLogins_;
        ok = right;
        asked.loggedIn = right;
    }
    int upstream = -1;
    // Version, command, reserved byte, address type. Command 1 is CONNECT; any other ends the
    // connection without a reply.
    if (ok) ok = ReadExactly(fd, 4, &in) && in[0] == 5 && in[1] == 1;
    if (ok) {
        asked.addressType = static_cast<unsigned char>(in[3]);
        unsigned char address[16] = {};
        int family = AF_INET;
        std::string bytes;
        if (asked.addressType == 1 && ReadExactly(fd, 4, &bytes)) {
            std::memcpy(address, bytes.data(), 4);
        } else if (asked.addressType == 4 && ReadExactly(fd, 16, &bytes)) {
            family = AF_INET6;
            std::memcpy(address, bytes.data(), 16);
        } else if (asked.addressType == 3 && ReadExactly(fd, 1, &in) &&
                   ReadExactly(fd, static_cast<unsigned char>(in[0]), &bytes)) {
            asked.host = bytes;
            if (bytes == "localhost") {
                address[0] = 127;
                address[3] = 1;
            }
        } else {
            ok = false;
        }
        std::string port;
        ok = ok && ReadExactly(fd, 2, &port);
        if (ok) {
            // The port comes high byte first: 0x1F 0x90 gives 31 * 256 + 144 = 8080.
            asked.port = (static_cast<unsigned char>(port[0]) << 8) | static_cast<unsigned char>(port[1]);
            if (asked.addressType != 3) {
                char text[INET6_ADDRSTRLEN] = {};
                ::inet_ntop(family, address, text, sizeof text);
                asked.host = text;
            }
            {
                // Recorded before the connect and the reply, so a client that has its answer can
                // count on the entry being there, also for a target that was refused.
                std::lock_guard<std::mutex> guard(mutex_);
                connects_.push_back(asked);
            }
            const bool reachable = address[0] != 0 || family == AF_INET6;
            upstream = reachable ? ConnectLoopback(family, address, asked.port) : -1;
            SendAll(fd, Reply(!reachable ? 4 : (upstream < 0 ? 5 : 0)));
        }
    }
    if (upstream >= 0) {
        char buffer[65536];
        // Both ways until one side closes; the server's end bounds it.
        while (!stop_) {
            pollfd p[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
            // The timeout is there for stop_: an idle relay wakes every 100 ms to look at it.
            const int ready = ::poll(p, 2, 100);
            if (ready < 0) break;
            if (ready == 0) continue;
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                // A hang-up or error also goes to recv, which hands over bytes still waiting
                // before it reports the end.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                // p[1 - i] is the other side. The n > 0 test must come first, as a result of -1
                // cast to size_t would ask for a huge string.
                open = n > 0 && SendAll(p[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)));
            }
            if (!open) break;
        }
        ::close(upstream);
    }
    ::close(fd);
}

}  // namespace test
