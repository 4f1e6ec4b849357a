// A small SOCKS5 proxy for tests (RFC 1928, with the login of RFC 1929),
// listening on 127.0.0.1 or [::1]. It records each CONNECT and relays the
// stream to the server asked for, which must be on loopback: 127.0.0.0/8,
// ::1, or the name "localhost" (any other name is "host unreachable"). One
// thread per connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

class Socks5TestServer {
public:
    struct Options {
        std::string user{};    // empty: no login asked for
        std::string password{};
        bool ipv6 = false;     // listen on [::1]
    };
    struct Connect {
        int addressType = 0;   // 1 IPv4, 3 a name, 4 IPv6
        std::string host;      // the address as text, or the name
        int port = 0;
        bool loggedIn = false; // the login came before it
    };

    explicit Socks5TestServer(Options options);
    ~Socks5TestServer();
    Socks5TestServer(const Socks5TestServer&) = delete;
    Socks5TestServer& operator=(const Socks5TestServer&) = delete;

    int port() const { return port_; }
    // "scheme://[user:password@]host:port" for this proxy.
    std::string Url(const std::string& scheme, const std::string& login = "") const;
    std::vector<Connect> Connects() const;
    int RefusedLogins() const { return refusedLogins_; }

private:
    void Loop();
    void Serve(int fd);

    Options options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> refusedLogins_{0};
    mutable std::mutex mutex_;
    std::vector<Connect> connects_;
    std::vector<std::thread> clients_;
    std::thread thread_;
};

}  // namespace test
