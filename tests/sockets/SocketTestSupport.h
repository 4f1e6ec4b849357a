// Helpers of the socket tests: a recording listener, bounded waits on the
// event loop, and plain POSIX peers on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "sockets/CSocketMaster.h"
#include "support/WaitFor.h"

namespace sockets::test {

inline constexpr auto Timeout = std::chrono::milliseconds(5000);

using ::test::WaitFor;  // runs the event loop while it waits

// Lets whatever is ready now, and shortly after, run.
inline void Settle(std::chrono::milliseconds span = std::chrono::milliseconds(100)) {
    platform::EventLoop::Instance().RunUntil([] { return false; }, span);
}

struct ErrorEvent {
    int number = 0;
    std::string description;
    int sCode = -1;
    std::string source;
    std::string helpFile;
    int helpContext = -1;
    bool cancelDisplay = false;
};

// Records every event as a short text; hooks let a test act inside an event.
class Recorder : public CSocketMasterEvents {
public:
    std::vector<std::string> log;
    std::vector<ErrorEvent> errors;
    std::vector<std::int32_t> requests;
    std::int32_t lastBytesTotal = 0;
    std::int64_t progressSent = 0;

    std::function<void()> onConnect, onCloseSck, onSendComplete;
    std::function<void(std::int32_t)> onDataArrival, onConnectionRequest;
    std::function<void(ErrorEvent&)> onError;
    std::function<void(std::int32_t, std::int32_t)> onSendProgress;

    bool Has(const std::string& entry) const {
        for (const auto& e : log)
            if (e == entry) return true;
        return false;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : log) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    void CloseSck() override {
        log.push_back("CloseSck");
        if (onCloseSck) onCloseSck();
    }
    void Connect() override {
        log.push_back("Connect");
        if (onConnect) onConnect();
    }
    void ConnectionRequest(std::int32_t requestID) override {
        log.push_back("ConnectionRequest");
        requests.push_back(requestID);
        if (onConnectionRequest) onConnectionRequest(requestID);
    }
    void DataArrival(std::int32_t bytesTotal) override {
        log.push_back("DataArrival " + std::to_string(bytesTotal));
        lastBytesTotal = bytesTotal;
        if (onDataArrival) onDataArrival(bytesTotal);
    }
    void Error(std::int32_t Number, std::string& Description, std::int32_t sCode, const std::string& Source,
               const std::string& HelpFile, std::int32_t HelpContext, bool& CancelDisplay) override {
        log.push_back("Error " + std::to_string(Number));
        ErrorEvent e{Number, Description, sCode, Source, HelpFile, HelpContext, CancelDisplay};
        if (onError) onError(e);
        errors.push_back(e);
        Description = e.description;
        CancelDisplay = e.cancelDisplay;
    }
    void SendComplete() override {
        log.push_back("SendComplete");
        if (onSendComplete) onSendComplete();
    }
    void SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining) override {
        log.push_back("SendProgress " + std::to_string(bytesSent) + " " + std::to_string(bytesRemaining));
        progressSent += bytesSent;
        if (onSendProgress) onSendProgress(bytesSent, bytesRemaining);
    }
};

// ---- plain POSIX peers ----

inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline std::uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A bound and listening TCP socket on 127.0.0.1 with a port of the system's choice.
inline int PosixListen() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    return fd;
}

// A port on which nothing listens (bound once by us and released).
inline std::uint16_t UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const std::uint16_t port = PortOf(fd);
    close(fd);
    return port;
}

inline int PosixConnect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // loopback: completes at once
    return fd;
}

inline bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// Accepts one connection while running the event loop (the peer object
// needs the loop to connect); -1 after the timeout.
inline int PosixAccept(int listenFd) {
    int accepted = -1;
    WaitFor([&] {
        if (Readable(listenFd, 0)) accepted = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted >= 0;
    });
    return accepted;
}

// Reads from fd while running the event loop until want bytes came or the
// peer closed; bounded as WaitFor is.
inline std::string PosixReadWhileLooping(int fd, std::size_t want) {
    std::string got;
    WaitFor([&] {
        while (Readable(fd, 0)) {
            char buf[65536];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return true;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got.size() >= want;
    });
    return got;
}

inline void PosixWriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace sockets::test
