/*
 * Plays scripted answers to HTTP clients over real sockets. A Script is a list of steps that its
 * builder methods only append; one thread accepts connections and starts a worker for each, which
 * reads a request, picks a script for it and runs the steps on the socket. A step may end the
 * connection or ask for another request on it. The queue, handler, request log and worker list are
 * shared under mutex_, while stop_ is looked at inside the waits so that Stop can join the threads
 * soon.
 */
#include "support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/LoopbackSocket.h"

namespace test {

namespace {

// No single wait of the server lasts longer than this.
constexpr int kMaxWaitMs = 10000;
// Waits are cut into slices of this length so that stop_ is seen between them; a wait's length is
// counted by adding up its empty slices.
constexpr int kPollSliceMs = 20;

}  // namespace

Script& Script::Send(std::string bytes) {
    steps_.push_back({Step::Send, std::move(bytes), {}, {}});
    return *this;
}

Script& Script::SendInPieces(const std::string& bytes, std::size_t pieceSize, std::chrono::milliseconds pause) {
    // A size of zero would leave i at 0 and the loop would not end.
    if (pieceSize == 0) pieceSize = 1;
    for (std::size_t i = 0; i < bytes.size(); i += pieceSize) {
        // The pause goes between pieces, not before the first: 10 bytes in pieces of 4 become 4,
        // pause, 4, pause, 2. Empty bytes add no step.
        if (i) Pause(pause);
        Send(bytes.substr(i, pieceSize));
    }
    return *this;
}

Script& Script::Pause(std::chrono::milliseconds pause) {
    steps_.push_back({Step::Pause, {}, pause, {}});
    return *this;
}

Script& Script::Close() {
    steps_.push_back({Step::Close, {}, {}, {}});
    return *this;
}

Script& Script::Reset() {
    steps_.push_back({Step::Reset, {}, {}, {}});
    return *this;
}

Script& Script::WaitForClient() {
    steps_.push_back({Step::WaitForClient, {}, {}, {}});
    return *this;
}

Script& Script::WaitFor(std::function<bool()> condition) {
    steps_.push_back({Step::WaitFor, {}, {}, std::move(condition)});
    return *this;
}

Script& Script::SendMade(std::function<std::string()> make) {
    steps_.push_back({Step::SendMade, {}, {}, {}, std::move(make)});
    return *this;
}

Script& Script::NextRequest() {
    steps_.push_back({Step::NextRequest, {}, {}, {}, {}});
    return *this;
}

Script& Script::WaitForNextRequest() {
    steps_.push_back({Step::WaitForNextRequest, {}, {}, {}, {}});
    return *this;
}

// Copies the steps, so later changes to the other script do not show here. Steps added behind a
// Close, Reset, WaitForClient or NextRequest are not reached, as Run returns there.
Script& Script::Then(const Script& more) {
    steps_.insert(steps_.end(), more.steps_.begin(), more.steps_.end());
    return *this;
}

std::string HttpResponse(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

std::string HttpOk(const std::string& body, const std::string& extraHeaders) {
    return HttpResponse("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders, body);
}

// Both ends are inclusive, and first must not lie past the end of content, or substr throws.
// Content-Length states the full range even when sentBytes cuts the body: 10 bytes of content with
// first 2, last 5 and sentBytes 3 give "bytes 2-5/10", length 4 and 3 bytes sent, like a transfer
// that broke off.
std::string HttpPartial(const std::string& content, std::int64_t first, std::int64_t last,
                        const std::string& extraHeaders, std::size_t sentBytes) {
    const auto length = static_cast<std::size_t>(last - first + 1);
    return HttpResponse("206 Partial Content",
                        "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                            std::to_string(content.size()) + "\r\nContent-Length: " + std::to_string(length) +
                            "\r\n" + extraHeaders,
                        content.substr(static_cast<std::size_t>(first), std::min(length, sentBytes)));
}

// A 32-bit xorshift generator, one step for each byte, of which the top eight bits are kept. The
// same seed gives the same sequence, so a shorter result is a prefix of a longer one.
std::string TestBytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint32_t x = 2463534242u ^ (seed * 2654435761u);
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

// The match is case-sensitive, and the leading CRLF ties it to the start of a header line.
// "bytes=100-199" gives 100 and 199, "bytes=100-" gives 100 and -1; of several ranges only the
// first is read. A suffix range such as "bytes=-500" returns false, because strtoll takes "-500"
// whole and no dash follows. After false, *start may have been overwritten, so use the results
// only after true.
bool ParseRangeRequest(const std::string& request, std::int64_t* start, std::int64_t* end) {
    const std::size_t at = request.find("\r\nRange: bytes=");
    if (at == std::string::npos) return false;
    const char* p = request.c_str() + at + 15;
    char* after = nullptr;
    *start = std::strtoll(p, &after, 10);
    if (after == p || *after != '-') return false;
    p = after + 1;
    if (*p >= '0' && *p <= '9') {
        *end = std::strtoll(p, &after, 10);
    } else {
        *end = -1;
    }
    return true;
}

ScriptedHttpServer::ScriptedHttpServer(Family family) : family_(family) {
    const LoopbackListener listener = ListenOnLoopback(family == Family::Ipv6, 64, "bind/listen failed");
    listenFd_ = listener.fd;
    port_ = listener.port;
    // Started last, since the accept loop reads listenFd_.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() { Stop(); }

// Must not be called from a handler, condition or maker: these run on a worker, which would then
// be joining itself.
void ScriptedHttpServer::Stop() {
    std::lock_guard<std::mutex> stopping(stopMutex_);
    stop_ = true;
    // Joined before the workers are collected, so that no new worker can be added after the swap.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        // Taken out under the lock but joined without it: a worker may still need mutex_ in
        // ScriptFor, and joining it with the lock held would hang both.
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    // Closed, not left listening: a client that tries again is refused at
    // once instead of waiting in the backlog.
    if (listenFd_ >= 0) ::close(listenFd_);
    // Makes a second Stop skip the close, which could otherwise hit an unrelated descriptor that
    // got the same number.
    listenFd_ = -1;
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
    return (family_ == Family::Ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void ScriptedHttpServer::Enqueue(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(script));
}

void ScriptedHttpServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<std::string> ScriptedHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedHttpServer::AcceptLoop() {
    AcceptUntilStopped(listenFd_, stop_, kPollSliceMs, [this](int fd) {
        // Counts the connection itself, even if no request ever comes on it.
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back([this, fd] { Serve(fd); });
    });
}

bool ScriptedHttpServer::SendAll(int fd, const char* data, std::size_t size) {
    int waited = 0;
    while (size > 0) {
        if (stop_) return false;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, kPollSliceMs);
        if (r == 0) {
            // Counts only time without progress, as each successful send sets it back to zero: a
            // slow client may take longer than ten seconds in all.
            if ((waited += kPollSliceMs) > kMaxWaitMs) return false;
            continue;
        }
        // MSG_DONTWAIT keeps a large send from blocking past a Stop; MSG_NOSIGNAL turns a vanished
        // peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        waited = 0;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Starts from what the previous read left in pending, so requests sent back to back on one
// connection are not lost. False means the client left, the wait ran out or the server is
// stopping.
bool ScriptedHttpServer::ReadRequest(int fd, std::string& pending, std::string& request) {
    // A GET has no body, so the request ends at the blank line.
    request = std::move(pending);
    // A moved-from string has no specified content, so it is emptied explicitly.
    pending.clear();
    char buffer[4096];
    int waited = 0;
    // A head that reaches 64 KiB without a blank line is passed on as it stands.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        if (stop_ || waited > kMaxWaitMs) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollSliceMs) <= 0) {
            waited += kPollSliceMs;
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    if (const std::size_t end = request.find("\r\n\r\n"); end != std::string::npos) {
        // What follows the blank line belongs to the next request; the blank line itself stays in
        // this one.
        pending = request.substr(end + 4);
        request.resize(end + 4);
    }
    return true;
}

// A queued script goes first, then the handler, then a 404. Logging and taking from the queue
// happen under one lock, so scripts go out in the order the requests are logged. A further request
// on a kept connection takes a script of its own.
Script ScriptedHttpServer::ScriptFor(const std::string& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (!queue_.empty()) {
        Script script = std::move(queue_.front());
        queue_.pop_front();
        return script;
    }
    if (handler_ && !stop_) {
        // Called on a copy with the lock released, so the handler may itself call Enqueue,
        // SetHandler or Requests, which take the same mutex.
        Handler handler = handler_;
        lock.unlock();
        return handler(request);
    }
    Script script;
    script.Send(HttpResponse("404 Not Found", "Content-Length: 0\r\n"));
    return script;
}

// The outcome tells Serve what to do with the descriptor: drain and close it after Ended, close it
// at once after Reset, or read again after NextRequest.
ScriptedHttpServer::Outcome ScriptedHttpServer::Run(int fd, const Script& script, const std::string& pending) {
    char buffer[4096];
    for (const Script::Step& step : script.steps()) {
        switch (step.kind) {
        case Script::Step::Send:
            if (!SendAll(fd, step.bytes.data(), step.bytes.size())) return Outcome::Ended;
            break;
        case Script::Step::SendMade: {
            if (stop_) return Outcome::Ended;
            const std::string bytes = step.make();
            if (!SendAll(fd, bytes.data(), bytes.size())) return Outcome::Ended;
            break;
        }
        case Script::Step::NextRequest:
            return Outcome::NextRequest;
        case Script::Step::Pause: {
            auto until = std::chrono::steady_clock::now() + step.pause;
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            break;
        }
        case Script::Step::Close:
            ::shutdown(fd, SHUT_WR);
            return Outcome::Ended;
        case Script::Step::Reset: {
            // Lingering switched on with zero seconds makes the close in Serve drop unsent data
            // and send RST instead of FIN.
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return Outcome::Reset;
        }
        case Script::Step::WaitFor: {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxWaitMs);
            // The condition runs on the worker's thread about every millisecond, so what it reads
            // must be safe to share with the test. The script goes on whether it held or the time
            // ran out.
            while (!stop_ && !step.condition() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            break;
        }
        case Script::Step::WaitForNextRequest: {
            // Bytes that ReadRequest already took are no longer in the socket, where poll could
            // not see them.
            if (!pending.empty()) {
                ++earlyRequests_;
                break;
            }
            int w = 0;
            while (!stop_ && w < kMaxWaitMs) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, kPollSliceMs) > 0) {
                    // Looked at, not taken: the next request is read as usual.
                    if (::recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT) > 0) ++earlyRequests_;
                    break;
                }
                w += kPollSliceMs;
            }
            break;
        }
        case Script::Step::WaitForClient: {
            int w = 0;
            while (!stop_ && w < kMaxWaitMs) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, kPollSliceMs) > 0) {
                    // Anything the client still sends is read and dropped; end of stream or an
                    // error counts as its leaving. Only idle slices count towards the limit.
                    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                        ++clientClosures_;
                        break;
                    }
                } else {
                    w += kPollSliceMs;
                }
            }
            return Outcome::Ended;
        }
        }
    }
    ::shutdown(fd, SHUT_WR);
    return Outcome::Ended;
}

void ScriptedHttpServer::Serve(int fd) {
    std::string pending;  // bytes read past the last request
    std::string request;
    Outcome outcome = Outcome::NextRequest;
    while (outcome == Outcome::NextRequest) {
        if (!ReadRequest(fd, pending, request)) {
            ::close(fd);
            return;
        }
        outcome = Run(fd, ScriptFor(request), pending);
    }
    // Closing a socket with unread input can send RST, and the client may then lose the end of the
    // answer. So input is drained until the client closes, for up to two seconds of silence. Reset
    // skips this on purpose.
    if (outcome == Outcome::Ended) {
        // Let the client read everything before the descriptor goes.
        char buffer[4096];
        int w = 0;
        while (!stop_ && w < 2000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollSliceMs) > 0) {
                if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
            } else {
                w += kPollSliceMs;
            }
        }
    }
    ::close(fd);
}

ScriptedHttpServer::Handler ScriptedHttpServer::RangeFile(std::string content, std::size_t pieceSize,
                                                          std::chrono::milliseconds pause) {
    // The handler owns its copy of the content, so it depends on no object of the caller's.
    return [content = std::move(content), pieceSize, pause](const std::string& request) {
        Script s;
        std::int64_t start = 0, end = -1;
        const auto size = static_cast<std::int64_t>(content.size());
        if (ParseRangeRequest(request, &start, &end)) {
            if (start >= size) {
                s.Send(HttpResponse("416 Range Not Satisfiable",
                                    "Content-Range: bytes */" + std::to_string(size) + "\r\nContent-Length: 0\r\n"));
                return s;
            }
            // An open or overlong end is cut to the last byte: for 1000 bytes, "bytes=900-" gives
            // 900-999 and a body of 100.
            if (end < 0 || end >= size) end = size - 1;
            const std::string body = content.substr(static_cast<std::size_t>(start),
                                                    static_cast<std::size_t>(end - start + 1));
            s.Send(HttpResponse("206 Partial Content",
                                "Accept-Ranges: bytes\r\nContent-Range: bytes " + std::to_string(start) + "-" +
                                    std::to_string(end) + "/" + std::to_string(size) +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
            s.SendInPieces(body, pieceSize, pause);
        } else {
            s.Send(HttpResponse("200 OK", "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(size) + "\r\n"));
            s.SendInPieces(content, pieceSize, pause);
        }
        return s;
    };
}

}  // namespace test
