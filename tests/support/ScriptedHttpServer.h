// An HTTP server for tests: real sockets on 127.0.0.1, its own threads,
// plain POSIX. Each accepted connection reads one request (up to the blank
// line), records its exact bytes and is answered by a script: bytes sent in
// given pieces, pauses, then close, reset, or waiting for the client to go.
// Every wait is bounded, and Stop (or the destructor) ends everything.
//
// Handlers and script steps run on the server's threads. One that captures
// a test's locals by reference must not run once they are gone: declare a
// StopsAtScopeEnd after them (or call Stop before they go), which joins every
// thread of the server first, however the test body is left.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

class Script {
public:
    struct Step {
        enum Kind { Send, Pause, Close, Reset, WaitForClient, WaitFor, SendMade, NextRequest, WaitForNextRequest } kind;
        std::string bytes;
        std::chrono::milliseconds pause{0};
        std::function<bool()> condition{};
        std::function<std::string()> make{};
    };

    // Sends bytes as one write.
    Script& Send(std::string bytes);
    // Sends bytes in pieces of pieceSize, pausing between them (each piece
    // reaches the client as its own read when the pause is long enough).
    Script& SendInPieces(const std::string& bytes, std::size_t pieceSize,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(5));
    Script& Pause(std::chrono::milliseconds pause);
    // Orderly close (FIN). A script that ends without an ending closes.
    Script& Close();
    // Abortive close (RST).
    Script& Reset();
    // Keeps the connection open until the client closes it (or the server stops).
    Script& WaitForClient();
    // Goes on once condition (polled from the server's thread) holds, or
    // after 10 seconds: lets a test order the server behind the client.
    Script& WaitFor(std::function<bool()> condition);
    // Sends what make returns when the step is reached (one write), so that
    // the bytes can depend on what happened since the script was made.
    Script& SendMade(std::function<std::string()> make);
    // Ends this answer and keeps the connection: the next request on it is
    // read, recorded and answered like a new connection's.
    Script& NextRequest();
    // Goes on once bytes of a next request have come on this connection, or
    // after 10 seconds: ScriptedHttpServer::EarlyRequests counts those that
    // came while this answer was still under way.
    Script& WaitForNextRequest();
    // Goes on with the steps of another script.
    Script& Then(const Script& more);

    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

// "HTTP/1.1 <status>\r\n<headers>\r\n<body>"; headers are whole lines with
// their CRLF, e.g. "Content-Length: 5\r\n".
std::string HttpResponse(const std::string& status, const std::string& headers, const std::string& body = {});
// A 200 with Content-Length.
std::string HttpOk(const std::string& body, const std::string& extraHeaders = {});
// A 206 with bytes first..last of content (Content-Range over its whole
// size, Content-Length of the range), extraHeaders after them; only the
// first sentBytes of the range follow when fewer are asked for.
std::string HttpPartial(const std::string& content, std::int64_t first, std::int64_t last,
                        const std::string& extraHeaders = {}, std::size_t sentBytes = std::string::npos);
// Deterministic bytes of every value, different for each seed.
std::string TestBytes(std::size_t size, unsigned seed = 1);

class ScriptedHttpServer {
public:
    // Builds the script of a connection from its request.
    using Handler = std::function<Script(const std::string& request)>;

    enum class Family { Ipv4, Ipv6 };
    // On 127.0.0.1, or on [::1].
    explicit ScriptedHttpServer(Family family = Family::Ipv4);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // Refuses new connections, ends the open ones and joins every thread: no
    // handler, condition or made answer runs after it returns. Idempotent.
    void Stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") + path.
    std::string Url(const std::string& path) const;

    // Connections take the queued scripts in order of acceptance; once the
    // queue is empty the handler answers (a 404 when there is none).
    void Enqueue(Script script);
    void SetHandler(Handler handler);

    // The requests received so far, in order of arrival.
    std::vector<std::string> Requests() const;
    int Connections() const { return connections_.load(); }
    // How many WaitForClient steps ended because the client closed.
    int ClientClosures() const { return clientClosures_.load(); }
    // How many WaitForNextRequest steps ended because a next request came.
    int EarlyRequests() const { return earlyRequests_.load(); }

    // Serves content as a file that accepts ranges: 200 with Accept-Ranges,
    // or 206 with Content-Range for "Range: bytes=S-[E]"; the body is sent in
    // pieces of pieceSize.
    static Handler RangeFile(std::string content, std::size_t pieceSize = 16384,
                             std::chrono::milliseconds pause = std::chrono::milliseconds(0));

private:
    enum class Outcome { Ended, Reset, NextRequest };
    void AcceptLoop();
    void Serve(int fd);
    bool ReadRequest(int fd, std::string& pending, std::string& request);
    Script ScriptFor(const std::string& request);
    // pending: bytes already read past the request being answered.
    Outcome Run(int fd, const Script& script, const std::string& pending);
    bool SendAll(int fd, const char* data, std::size_t size);

    int listenFd_ = -1;
    Family family_ = Family::Ipv4;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex stopMutex_;  // one Stop at a time; the second finds it done
    std::atomic<int> connections_{0};
    std::atomic<int> clientClosures_{0};
    std::atomic<int> earlyRequests_{0};
    mutable std::mutex mutex_;
    std::deque<Script> queue_;
    Handler handler_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Stops the server when the scope ends: declared after the locals its
// handlers capture, it outlives none of them.
class StopsAtScopeEnd {
public:
    explicit StopsAtScopeEnd(ScriptedHttpServer& server) : server_(server) {}
    ~StopsAtScopeEnd() { server_.Stop(); }
    StopsAtScopeEnd(const StopsAtScopeEnd&) = delete;
    StopsAtScopeEnd& operator=(const StopsAtScopeEnd&) = delete;

private:
    ScriptedHttpServer& server_;
};

// The value of "Range: bytes=S-E" in a request: start, and end or -1.
bool ParseRangeRequest(const std::string& request, std::int64_t* start, std::int64_t* end);

}  // namespace test
