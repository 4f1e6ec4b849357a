#include "platform/Resolver.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/ErrorCodes.h"
#include "platform/EventLoop.h"
#include "platform/Net.h"

// Look-ups run on a few detached worker threads; a finished look-up is handed
// to the UI thread as a loop task. Only there is the caller's buffer written
// and the reply delivered, so a cancel on the UI thread is final: until the
// task has run, cancelling removes the request and nothing ever touches the
// buffer or calls the window.

namespace platform::net {

namespace {

struct Outcome {
    int error = 0;
    HostEntry entry{};
};

struct Job {
    RequestHandle id;
    std::string host;
};

struct Pending {
    WindowHandle hwnd;
    std::uint32_t msg;
    HostEntry* buffer;
};

constexpr int MaxWorkers = 4;

// Shared with the workers; never destroyed, since a worker may still be inside
// getaddrinfo when the process exits.
struct Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::unordered_map<RequestHandle, Outcome> finished;
    int workers = 0;
    int idle = 0;
};

Shared& Work() {
    static Shared* shared = new Shared;
    return *shared;
}

// UI thread only.
std::unordered_map<RequestHandle, Pending> pending;
RequestHandle nextRequest = 1;

// Names under .invalid never exist (RFC 6761): answer at once, whatever the network does.
bool IsInvalidName(std::string host) {
    while (!host.empty() && host.back() == '.') host.pop_back();
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host == "invalid" || (host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0);
}

Outcome Resolve(const std::string& host) {
    Outcome out;
    if (host.empty() || IsInvalidName(host)) {
        out.error = WSAHOST_NOT_FOUND;
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_IDN: a name typed in its own script is looked up in its ASCII form.
    hints.ai_flags = AI_CANONNAME | AI_IDN;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        out.error = rc != 0 ? SocketErrorFromResolver(rc) : WSANO_DATA;
        return out;
    }
    const char* name = result->ai_canonname ? result->ai_canonname : host.c_str();
    std::strncpy(out.entry.name, name, sizeof out.entry.name - 1);
    for (addrinfo* ai = result; ai && out.entry.addressCount < std::size(out.entry.addresses); ai = ai->ai_next) {
        HostAddress address{};
        address.family = static_cast<std::uint16_t>(ai->ai_family);
        if (ai->ai_family == AF_INET) {
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
        } else if (ai->ai_family == AF_INET6) {
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        auto* end = out.entry.addresses + out.entry.addressCount;
        const auto same = [&](const HostAddress& a) {
            return a.family == address.family && std::memcmp(a.bytes, address.bytes, 16) == 0;
        };
        if (std::find_if(out.entry.addresses, end, same) == end) out.entry.addresses[out.entry.addressCount++] = address;
    }
    freeaddrinfo(result);
    return out;
}

}  // namespace

std::uint32_t HostAddress::Ipv4() const {
    std::uint32_t v4 = 0;
    if (family == AF_INET) std::memcpy(&v4, bytes, 4);
    return v4;
}

SocketAddress HostAddress::WithPort(std::uint16_t port) const {
    SocketAddress out;
    if (family == AF_INET) {
        out = FromEndpoint(Endpoint{Ipv4(), port});
    } else if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        std::memcpy(&a.sin6_addr, bytes, 16);
        std::memcpy(&out.storage, &a, sizeof a);
        out.length = sizeof a;
    }
    return out;
}

namespace {

void HandOver(EventLoop::Posted& item) {
    RequestHandle id = item.wParam;
    Outcome out;
    {
        Shared& w = Work();
        std::lock_guard<std::mutex> guard(w.lock);
        auto it = w.finished.find(id);
        if (it == w.finished.end()) return;
        out = it->second;
        w.finished.erase(it);
    }
    auto it = pending.find(id);
    if (it == pending.end()) return;  // cancelled
    Pending request = it->second;
    pending.erase(it);  // handed over from here on: a cancel now fails
    if (out.error == 0) *request.buffer = out.entry;
    LParam lParam = out.error == 0 ? static_cast<LParam>(sizeof(HostEntry))
                                   : static_cast<LParam>(static_cast<std::uint32_t>(out.error & 0xFFFF) << 16);
    SendMessage(request.hwnd, request.msg, id, lParam);
}

void WorkerLoop() {
    Shared& w = Work();
    std::unique_lock<std::mutex> guard(w.lock);
    for (;;) {
        ++w.idle;
        w.wake.wait(guard, [&] { return !w.jobs.empty(); });
        --w.idle;
        Job job = std::move(w.jobs.front());
        w.jobs.pop_front();
        guard.unlock();
        Outcome out = Resolve(job.host);
        guard.lock();
        w.finished[job.id] = out;
        EventLoop::Posted item;
        item.task = &HandOver;
        item.wParam = job.id;
        EventLoop::Instance().Post(item);
    }
}

}  // namespace

RequestHandle AsyncGetHostByName(WindowHandle hwnd, std::uint32_t msg, const std::string& host, HostEntry* buffer) {
    if (!buffer) {
        SetLastError(WSAEFAULT);
        return 0;
    }
    EventLoop::Instance();  // made here, on the UI thread, never first by a worker
    RequestHandle id = nextRequest++;
    pending.emplace(id, Pending{hwnd, msg, buffer});
    Shared& w = Work();
    std::lock_guard<std::mutex> guard(w.lock);
    w.jobs.push_back(Job{id, host});
    if (w.idle == 0 && w.workers < MaxWorkers) {
        try {
            std::thread(WorkerLoop).detach();
            ++w.workers;
        } catch (const std::system_error&) {
            if (w.workers == 0) {  // nobody would ever answer
                w.jobs.pop_back();
                pending.erase(id);
                SetLastError(WSAENOBUFS);
                return 0;
            }
        }
    }
    w.wake.notify_one();
    return id;
}

int CancelAsyncRequest(RequestHandle request) {
    if (pending.erase(request) == 0) {
        SetLastError(WSAEINVAL);
        return SocketError;
    }
    // A look-up not yet started is dropped; one under way finishes unseen (HandOver finds no request).
    Shared& w = Work();
    std::lock_guard<std::mutex> guard(w.lock);
    auto job = std::find_if(w.jobs.begin(), w.jobs.end(), [request](const Job& j) { return j.id == request; });
    if (job != w.jobs.end()) w.jobs.erase(job);
    return 0;
}

}  // namespace platform::net
