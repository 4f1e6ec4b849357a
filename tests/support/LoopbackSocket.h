// The socket plumbing every test server here shares: a listening socket on
// a port of the loopback address the kernel picks, the loop that accepts on
// it until told to stop, and a send that does not stop halfway.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace test {

struct LoopbackListener {
    int fd = -1;
    int port = 0;
};

// Throws std::runtime_error(failure) when the socket cannot be had.
LoopbackListener ListenOnLoopback(bool ipv6, int backlog, const std::string& failure);

// Hands each accepted connection to serve, looking at stop every sliceMs.
void AcceptUntilStopped(int listenFd, const std::atomic<bool>& stop, int sliceMs,
                        const std::function<void(int)>& serve);

// False once the peer is gone; never raises SIGPIPE.
bool SendAll(int fd, const std::string& bytes);

// A port of 127.0.0.1 free a moment ago, for a program of someone else's
// that takes its port from its configuration.
std::uint16_t FreeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:port.
bool LoopbackAccepts(std::uint16_t port);

// Whether "localhost" here resolves to ::1 before 127.0.0.1 (the usual
// /etc/hosts of Debian names both): what a client that takes the first
// address of the name reaches.
bool LocalhostIsIpv6First();

}  // namespace test
