/*
 * Answers each connection on a kernel-chosen loopback port with one response taken from
 * options_.body. The constructor binds and starts acceptThread_; AcceptLoop gives each accepted
 * connection a thread running Serve, which reads one request head, records it, settles the range
 * and sends. stopping_ is the common signal to end, and waits for input are cut into 50 ms slices
 * so that the loops notice it. The destructor depends on this to join the threads before the
 * members they use are gone.
 */
#include "RangeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

bool SendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL makes a client that
        // has hung up an error return instead of a SIGPIPE, which would end the whole test
        // process.
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// "Range: bytes=a-b" (b optional), names matched without regard to case.
bool FindRange(const std::string& request, std::int64_t& first, std::int64_t& last) {
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The leading CRLF ties the match to the start of a header line. Lowercasing keeps the length,
    // so at is valid in request too.
    const std::size_t at = lower.find("\r\nrange: bytes=");
    if (at == std::string::npos) return false;
    const char* p = request.c_str() + at + std::strlen("\r\nrange: bytes=");
    char* end = nullptr;
    first = std::strtoll(p, &end, 10);
    if (*end != '-') return false;
    // "bytes=100-199" gives 100 and 199. In "bytes=100-" no digit follows the dash, so last
    // becomes -1, which Serve replaces with the final byte.
    last = end[1] >= '0' && end[1] <= '9' ? std::strtoll(end + 1, nullptr, 10) : -1;
    return true;
}

}  // namespace

RangeHttpServer::RangeHttpServer(Options options) : options_(std::move(options)) {
    cutsLeft_ = options_.cutRangedResponses;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which asks the kernel for a free one; getsockname below reads back which
    // it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 32) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("RangeHttpServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RangeHttpServer::~RangeHttpServer() {
    stopping_ = true;
    // Joined before the clients, so that clients_ can no longer grow while it is walked. Serve
    // never takes mutex_, so holding it during the joins cannot deadlock.
    acceptThread_.join();
    close(listener_);
    std::lock_guard lock(mutex_);
    for (auto& client : clients_) client.join();
}

std::vector<std::string> RangeHttpServer::Requests() const {
    std::lock_guard lock(requestsMutex_);
    return requests_;
}

std::string RangeHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool RangeHttpServer::WaitReadable(int fd, int milliseconds) const {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, milliseconds) > 0;
}

void RangeHttpServer::AcceptLoop() {
    while (!stopping_) {
        if (!WaitReadable(listener_, 50)) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        clients_.emplace_back([this, client] { Serve(client); });
    }
}

void RangeHttpServer::Serve(int client) {
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (request.find("\r\n\r\n") == std::string::npos && !stopping_ &&
           std::chrono::steady_clock::now() < deadline) {
        if (!WaitReadable(client, 50)) continue;
        char buffer[4096];
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    if (request.find("\r\n\r\n") == std::string::npos) {
        close(client);
        return;
    }

    {
        std::lock_guard lock(requestsMutex_);
        // The 4 keeps the closing blank line, so even the last field ends in CRLF and can be
        // searched for as a whole line.
        requests_.push_back(request.substr(0, request.find("\r\n\r\n") + 4));
    }
    const auto size = static_cast<std::int64_t>(options_.body.size());
    std::int64_t first = 0;
    std::int64_t last = size - 1;
    // With acceptRanges off FindRange is not called: first and last still span the whole body, and
    // a Range field gets a plain 200.
    const bool ranged = options_.acceptRanges && FindRange(request, first, last);
    std::string header;
    if (options_.status == 404) {
        header = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(client, header.data(), header.size());
        close(client);
        return;
    }
    if (ranged) {
        ++rangedRequests_;
        // With a body of 1000 bytes, "bytes=900-" and "bytes=900-5000" both end at 999, a length
        // of 100.
        if (last < 0 || last >= size) last = size - 1;
        header = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                 std::to_string(last) + "/" + std::to_string(size) + "\r\n";
    } else {
        header = "HTTP/1.1 200 OK\r\n";
    }
    if (options_.acceptRanges) header += "Accept-Ranges: bytes\r\n";
    header += options_.extraHeader;
    std::int64_t length = last - first + 1;
    header += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";

    std::int64_t sendLength = length;
    // Content-Length has already promised the full length, so the client sees the body end early.
    // fetch_sub hands out the cuts across threads: starting from 2 it returns 2, 1, 0, and the
    // third ranged response goes out whole. Unranged ones do not use up a cut.
    if ((ranged && cutsLeft_.fetch_sub(1) > 0) || (!ranged && options_.cutWholeResponses)) sendLength = length / 2;
    if (options_.stallAfter >= 0) sendLength = std::min(sendLength, options_.stallAfter);

    if (SendAll(client, header.data(), header.size()) &&
        SendAll(client, options_.body.data() + first, static_cast<std::size_t>(sendLength)) &&
        options_.stallAfter >= 0) {
        // Quiet until the test ends or the client goes.
        while (!stopping_) {
            // Silence from the client only repeats the wait; a recv of 0 or less means it has
            // gone.
            if (!WaitReadable(client, 50)) continue;
            char buffer[4096];
            if (recv(client, buffer, sizeof buffer, 0) <= 0) break;
        }
    }
    shutdown(client, SHUT_WR);
    close(client);
}
