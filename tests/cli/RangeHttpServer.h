// A small HTTP/1.1 file server on 127.0.0.1 for the command-line tests: one
// body, byte ranges on request, and the misbehaviours the tests need (a
// response cut short, a response that stalls). One thread per connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RangeHttpServer {
public:
    struct Options {
        std::string body;
        bool acceptRanges = true;
        int status = 200;                 // 404 answers every request with "Not Found"
        int cutRangedResponses = 0;       // the first ranged responses close halfway
        bool cutWholeResponses = false;   // unranged responses close halfway
        std::int64_t stallAfter = -1;     // bytes of body sent before the server goes quiet
        std::string extraHeader = {};     // more response fields, each ending in CRLF
    };

    explicit RangeHttpServer(Options options);
    ~RangeHttpServer();
    RangeHttpServer(const RangeHttpServer&) = delete;
    RangeHttpServer& operator=(const RangeHttpServer&) = delete;

    std::string Url(const std::string& path) const;
    int RangedRequests() const { return rangedRequests_; }
    // The request headers received so far, in order of arrival.
    std::vector<std::string> Requests() const;

private:
    void AcceptLoop();
    void Serve(int client);
    bool WaitReadable(int fd, int milliseconds) const;

    Options options_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> rangedRequests_{0};
    std::atomic<int> cutsLeft_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> clients_;
    mutable std::mutex requestsMutex_;
    std::vector<std::string> requests_;
};
