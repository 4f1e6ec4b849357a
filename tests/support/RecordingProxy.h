// A small HTTP proxy for tests on 127.0.0.1 that records each request head it
// receives. A request in absolute form is answered by the proxy itself
// ("from proxy"); CONNECT opens a tunnel to 127.0.0.1 at the port asked for,
// or is refused with the status given to Refuse.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

class RecordingProxy {
public:
    RecordingProxy();
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int port() const { return port_; }
    // "407 Proxy Authentication Required": every CONNECT gets this instead.
    void Refuse(std::string status);
    std::vector<std::string> Requests() const;

private:
    void Loop();
    void Serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string refusal_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace test
