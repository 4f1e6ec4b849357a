#include "platform/Net.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"
#include "platform/EventLoop.h"

// Readiness is watched edge-triggered and never re-armed: epoll reports a
// socket again only when something new happens on it. Whether a notification
// is due is decided where the state changes: at harvest time for new data,
// connections, room or a close, and inside Recv/Accept for what is left
// unread. So the receive loop costs one epoll_wait, one recv and no extra
// calls per piece unless a read filled the whole buffer (then one FIONREAD).
//
// Every queued notification carries the socket's generation, and FD_READ and
// FD_ACCEPT also the socket's read/accept epoch: at delivery a notification
// of a closed (maybe reused) descriptor is dropped, and so is an FD_READ that
// a later Recv has made stale (Recv decides afresh whether one is due).

namespace platform::net {

namespace {

thread_local int lastError = 0;

struct SocketRecord {
    std::uint32_t gen = 0;  // 0: not one of ours (or closed)
    int type = Stream;
    WindowHandle hwnd = 0;
    std::uint32_t msg = 0;
    long mask = 0;
    bool watched = false;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool failed = false;        // the connect failed: nothing more is reported
    bool readPending = false;   // an FD_READ is queued or delivered, and no Recv since
    std::uint32_t readEpoch = 0;
    bool acceptPending = false;
    std::uint32_t acceptEpoch = 0;
    bool writeBlocked = false;  // a send would have blocked: room will bring FD_WRITE
    bool peerClosed = false;
    int closeError = 0;
    bool closePosted = false;
};

std::vector<SocketRecord> sockets;  // by descriptor; UI thread only
std::uint32_t nextGen = 0;

constexpr std::uint32_t WatchedEvents = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
constexpr std::uint32_t CloseBits = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

int Fail(int code) {
    lastError = code;
    return SocketError;
}

int FailErrno() { return Fail(SocketErrorFromErrno(errno)); }

SocketRecord* Find(Socket s) {
    if (s < 0 || static_cast<std::size_t>(s) >= sockets.size() || sockets[s].gen == 0) return nullptr;
    return &sockets[s];
}

SocketRecord& Fresh(Socket s, int type) {
    if (static_cast<std::size_t>(s) >= sockets.size()) sockets.resize(s + 64);
    SocketRecord& r = sockets[s];
    r = SocketRecord{};
    if (++nextGen == 0) ++nextGen;
    r.gen = nextGen;
    r.type = type;
    return r;
}

sockaddr_in ToSockaddr(Endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = e.address;
    a.sin_port = htons(e.port);
    return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)}; }

bool Readable(Socket s) {
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

long Unread(Socket s) {
    int n = 0;
    return ioctl(s, FIONREAD, &n) == 0 ? n : 0;
}

int SocketErrorOption(Socket s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
    return err;
}

bool Gate(EventLoop::Posted& item);

// Queues one notification; false when the selection does not want it.
bool Notify(Socket s, SocketRecord& r, long event, int error, std::uint32_t epoch = 0) {
    if (!(r.mask & event) || r.hwnd == 0) return false;
    EventLoop::Posted item;
    item.hwnd = r.hwnd;
    item.msg = r.msg;
    item.wParam = static_cast<WParam>(s);
    item.lParam = MakeSelectLParam(event, error);
    item.gate = &Gate;
    item.tag1 = static_cast<std::uint32_t>(s) | (static_cast<std::uint64_t>(r.gen) << 32);
    item.tag2 = static_cast<std::uint32_t>(event) | (static_cast<std::uint64_t>(epoch) << 32);
    EventLoop::Instance().Post(item);
    return true;
}

bool Gate(EventLoop::Posted& item) {
    Socket s = static_cast<Socket>(item.tag1 & 0xFFFFFFFFu);
    SocketRecord* r = Find(s);
    if (!r || r->gen != static_cast<std::uint32_t>(item.tag1 >> 32)) return false;  // closed meanwhile
    long event = static_cast<long>(item.tag2 & 0xFFFFFFFFu);
    auto epoch = static_cast<std::uint32_t>(item.tag2 >> 32);
    if (!(r->mask & event) || r->hwnd == 0) return false;
    if (event == FD_READ && epoch != r->readEpoch) return false;
    if (event == FD_ACCEPT && epoch != r->acceptEpoch) return false;
    item.hwnd = r->hwnd;  // a new selection redirects what is still queued
    item.msg = r->msg;
    return true;
}

void PostRead(Socket s, SocketRecord& r) {
    if (Notify(s, r, FD_READ, 0, r.readEpoch)) r.readPending = true;
}

void PostClose(Socket s, SocketRecord& r) {
    if (r.closePosted) return;
    if (Notify(s, r, FD_CLOSE, r.closeError)) r.closePosted = true;
}

// After the peer's close, what is still unread comes first, then FD_CLOSE.
void ReadOrClose(Socket s, SocketRecord& r, bool dataKnown) {
    if (r.readPending) return;  // the next Recv decides
    if (r.type == Datagram) {
        if (dataKnown || Readable(s)) PostRead(s, r);
        return;
    }
    if (dataKnown || Unread(s) > 0)
        PostRead(s, r);
    else if (r.peerClosed)
        PostClose(s, r);
}

void OnReady(Socket s, std::uint32_t events) {
    SocketRecord* found = Find(s);
    if (!found || found->failed) return;
    SocketRecord& r = *found;

    if (r.listening) {
        // epoll reports the state at harvest time: EPOLLIN means a connection is waiting now.
        if ((events & EPOLLIN) && !r.acceptPending && Notify(s, r, FD_ACCEPT, 0, r.acceptEpoch))
            r.acceptPending = true;
        return;
    }

    if (r.connecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return;
        int err = SocketErrorOption(s);
        if (err == 0) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) < 0) return;  // still under way
        }
        r.connecting = false;
        if (err != 0) {
            r.failed = true;
            Notify(s, r, FD_CONNECT, SocketErrorFromErrno(err));
            return;
        }
        r.connected = true;
        Notify(s, r, FD_CONNECT, 0);
        Notify(s, r, FD_WRITE, 0);
        r.writeBlocked = false;
    }

    if (!r.connected && r.type == Stream) return;

    if (events & EPOLLERR) {
        int err = SocketErrorOption(s);
        if (err != 0 && r.type == Stream) {
            r.peerClosed = true;
            if (r.closeError == 0) r.closeError = SocketErrorFromErrno(err);
        }
    }
    if (r.type == Stream && (events & (EPOLLRDHUP | EPOLLHUP))) r.peerClosed = true;

    if (events & (EPOLLIN | CloseBits)) ReadOrClose(s, r, (events & EPOLLIN) && !(events & CloseBits));

    if ((events & EPOLLOUT) && r.writeBlocked && r.closeError == 0) {
        r.writeBlocked = false;
        Notify(s, r, FD_WRITE, 0);
    }
}

void WatchSocket(Socket s, SocketRecord& r) {
    if (r.watched) {
        EventLoop::Instance().Modify(s, WatchedEvents);  // re-reports what is ready now
        return;
    }
    r.watched = true;
    EventLoop::Instance().Watch(s, WatchedEvents, [s](std::uint32_t events) { OnReady(s, events); });
}

// A connect failure that a non-blocking connect reports later, by FD_CONNECT.
bool ReportedLater(int err) {
    return err == ECONNREFUSED || err == ETIMEDOUT || err == ECONNRESET || err == ENETUNREACH ||
           err == EHOSTUNREACH;
}

}  // namespace

int LastError() { return lastError; }
void SetLastError(int code) { lastError = code; }

Socket CreateSocket(int type) { return CreateSocket(type, AF_INET); }

Socket CreateSocket(int type, int family) {
    if (type != Stream && type != Datagram) return Fail(WSAESOCKTNOSUPPORT);
    if (family != AF_INET && family != AF_INET6) return Fail(WSAEAFNOSUPPORT);
    Socket s = socket(family, (type == Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return FailErrno();
    Fresh(s, type);
    return s;
}

int CloseSocket(Socket s) {
    if (SocketRecord* r = Find(s)) {
        if (r->watched) EventLoop::Instance().Unwatch(s);
        *r = SocketRecord{};  // generation 0: whatever is still queued is dropped
    } else if (s < 0) {
        return Fail(WSAENOTSOCK);
    }
    if (close(s) < 0 && errno != EINTR) return FailErrno();  // the descriptor is gone either way
    return 0;
}

int Bind(Socket s, Endpoint local) {
    SocketRecord* r = Find(s);
    if (r && r->type == Stream) {
        // Rebinding a port whose last connection is in TIME_WAIT works as users expect;
        // on Linux this never lets two listeners share a port.
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in a = ToSockaddr(local);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) return FailErrno();
    return 0;
}

int Listen(Socket s, int backlog) {
    if (listen(s, backlog) < 0) return FailErrno();
    if (SocketRecord* r = Find(s)) {
        r->listening = true;
        if (r->watched) WatchSocket(s, *r);
    }
    return 0;
}

Socket Accept(Socket s, Endpoint* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    Socket c = accept4(s, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    int err = errno;
    SocketRecord* listener = Find(s);
    if (listener) {
        ++listener->acceptEpoch;
        listener->acceptPending = false;
        if (Readable(s) && Notify(s, *listener, FD_ACCEPT, 0, listener->acceptEpoch)) listener->acceptPending = true;
    }
    if (c < 0) return Fail(SocketErrorFromErrno(err));
    if (peer) *peer = FromSockaddr(a);
    // The new socket inherits the listener's selection now, before anything of it can be harvested.
    SocketRecord& r = Fresh(c, Stream);
    r.connected = true;
    r.writeBlocked = true;  // the first room report is an FD_WRITE, as after a connect
    listener = Find(s);     // Fresh may have grown the table
    if (listener && listener->mask != 0) {
        r.hwnd = listener->hwnd;
        r.msg = listener->msg;
        r.mask = listener->mask;
        WatchSocket(c, r);
    }
    return c;
}

int Connect(Socket s, Endpoint remote) { return Connect(s, FromEndpoint(remote)); }

int BindAddress(Socket s, const SocketAddress& local) {
    SocketRecord* r = Find(s);
    if (r && r->type == Stream) {
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(s, reinterpret_cast<const sockaddr*>(&local.storage), local.length) < 0) return FailErrno();
    return 0;
}

int Connect(Socket s, const SocketAddress& remote) {
    SocketRecord* r = Find(s);
    if (connect(s, reinterpret_cast<const sockaddr*>(&remote.storage), remote.length) == 0) {
        if (r && r->type == Stream) {
            r->connected = true;
            Notify(s, *r, FD_CONNECT, 0);
            Notify(s, *r, FD_WRITE, 0);
        }
        return 0;
    }
    int err = errno;
    if (!r || r->type != Stream) return Fail(SocketErrorFromErrno(err));
    if (err == EINPROGRESS) {
        r->connecting = true;
        return Fail(WSAEWOULDBLOCK);
    }
    if (ReportedLater(err)) {
        r->failed = true;
        Notify(s, *r, FD_CONNECT, SocketErrorFromErrno(err));
        return Fail(WSAEWOULDBLOCK);
    }
    return Fail(SocketErrorFromErrno(err));
}

long Send(Socket s, const void* data, std::size_t length) {
    ssize_t n = send(s, data, length, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    int err = errno;
    SocketRecord* r = Find(s);
    if (r && (err == EAGAIN || err == EWOULDBLOCK)) r->writeBlocked = true;
    if (r && err == EPIPE && r->type == Stream && !r->connected) return Fail(WSAENOTCONN);  // never connected
    return Fail(SocketErrorFromErrno(err));
}

namespace {

// Called after every receive: decides whether the next FD_READ (or the FD_CLOSE) is due.
void AfterReceive(Socket s, long n, std::size_t length, bool peek, int err, bool readsOn = false) {
    SocketRecord* found = Find(s);
    if (!found) return;
    SocketRecord& r = *found;
    ++r.readEpoch;  // an FD_READ still queued is stale now
    r.readPending = false;
    if (!r.watched || r.failed) return;
    if (r.type == Datagram) {
        if (Readable(s)) PostRead(s, r);
        return;
    }
    if (n < 0) {
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
            if (err != EINTR && r.peerClosed) PostClose(s, r);
        } else {
            // A failed receive consumes the socket's error (a reset, a timeout,
            // an unreachable host): the close carries it, or it would read as
            // an orderly end and a body cut short could pass for complete.
            r.peerClosed = true;
            if (r.closeError == 0) r.closeError = SocketErrorFromErrno(err);
            PostClose(s, r);
        }
        return;
    }
    if (n == 0 && length > 0) {  // end of stream
        r.peerClosed = true;
        PostClose(s, r);
        return;
    }
    // A read that did not fill the buffer took everything there was; new data brings a new edge.
    // A caller that reads on until the socket would block learns that itself.
    bool mayRemain = !readsOn && (peek || static_cast<std::size_t>(n) == length);
    if (mayRemain && Unread(s) > 0)
        PostRead(s, r);
    else if (r.peerClosed)
        PostClose(s, r);
}

}  // namespace

long Recv(Socket s, void* buffer, std::size_t length, bool peek) {
    SocketRecord* r = Find(s);
    bool datagram = r && r->type == Datagram;
    int flags = (peek ? MSG_PEEK : 0) | (datagram ? MSG_TRUNC : 0);
    ssize_t n = recv(s, buffer, length, flags);
    int err = errno;
    AfterReceive(s, static_cast<long>(n), length, peek, err);
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    if (datagram && static_cast<std::size_t>(n) > length) return Fail(WSAEMSGSIZE);
    return static_cast<long>(n);
}

long RecvReadingOn(Socket s, void* buffer, std::size_t length) {
    ssize_t n = recv(s, buffer, length, 0);
    int err = errno;
    AfterReceive(s, static_cast<long>(n), length, false, err, true);
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    return static_cast<long>(n);
}

long SendTo(Socket s, const void* data, std::size_t length, Endpoint to) {
    sockaddr_in a = ToSockaddr(to);
    ssize_t n = sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (n < 0) return FailErrno();
    return static_cast<long>(n);
}

long RecvFrom(Socket s, void* buffer, std::size_t length, bool peek, Endpoint* from) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n = recvfrom(s, buffer, length, (peek ? MSG_PEEK : 0) | MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &len);
    int err = errno;
    AfterReceive(s, static_cast<long>(n), length, peek, err);
    if (from) *from = n >= 0 ? FromSockaddr(a) : Endpoint{};
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    if (static_cast<std::size_t>(n) > length) return Fail(WSAEMSGSIZE);  // MSG_TRUNC gave the real length
    return static_cast<long>(n);
}

namespace {

// The pipe that received bytes cross on their way into a file; always left
// empty, so one serves every socket of the UI thread. After a failure it is
// made anew at the next receive: a pipe that could not be had once (no
// descriptor left) or that may hold stray bytes never breaks the receives
// that follow.
struct SplicePipe {
    int read = -1, write = -1;
    bool Open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        read = fds[0];
        write = fds[1];
        fcntl(write, F_SETPIPE_SZ, 1 << 20);
        return true;
    }
    void Reset() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
        read = write = -1;
    }
    ~SplicePipe() { Reset(); }
};

bool CopyPipeToFile(int pipeRead, int fileFd, loff_t at, ssize_t left, int* fileError) {
    char buffer[65536];
    while (left > 0) {
        const ssize_t r = ::read(pipeRead, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(left)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *fileError = r < 0 ? errno : EIO;
            return false;
        }
        for (ssize_t done = 0; done < r;) {
            const ssize_t w = pwrite(fileFd, buffer + done, static_cast<std::size_t>(r - done), at);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *fileError = w < 0 ? errno : EIO;
                return false;
            }
            done += w;
            at += w;
        }
        left -= r;
    }
    return true;
}

}  // namespace

long RecvToFile(Socket s, int fileFd, std::int64_t offset, std::size_t length, int* fileError) {
    *fileError = 0;
    static thread_local SplicePipe pipe;
    if (pipe.read < 0 && !pipe.Open()) return FailErrno();
    ssize_t n = splice(s, nullptr, pipe.write, nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    int err = errno;
    // A splice can stop short (the pipe holds a limited number of pieces)
    // with data still waiting, so a short count does not mean "all taken".
    AfterReceive(s, static_cast<long>(n), n > 0 ? static_cast<std::size_t>(n) : length, false, err);
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    ssize_t left = n;
    loff_t at = offset;
    while (left > 0) {
        ssize_t w = splice(pipe.read, nullptr, fileFd, &at, static_cast<std::size_t>(left), SPLICE_F_MOVE);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // A file that cannot take spliced pages (an append-only file, some
            // file systems): the bytes already in the pipe leave it by copy.
            if (CopyPipeToFile(pipe.read, fileFd, at, left, fileError)) break;
            pipe.Reset();
            return SocketError;
        }
        if (w <= 0) {
            *fileError = w < 0 ? errno : EIO;
            pipe.Reset();
            return SocketError;
        }
        left -= w;
    }
    return static_cast<long>(n);
}

bool WriteToFile(int fileFd, const void* data, std::size_t length, std::int64_t offset, int* fileError) {
    *fileError = 0;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t w = pwrite(fileFd, p, length, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            *fileError = w < 0 ? errno : EIO;
            return false;
        }
        p += w;
        length -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

long PendingBytes(Socket s) {
    int n = 0;
    if (ioctl(s, FIONREAD, &n) < 0) return FailErrno();
    return n;
}

namespace {

int GetIntOption(Socket s, int option, int* value) {
    socklen_t len = sizeof *value;
    if (getsockopt(s, SOL_SOCKET, option, value, &len) < 0) return FailErrno();
    return 0;
}

}  // namespace

int GetReceiveBufferSize(Socket s, int* size) { return GetIntOption(s, SO_RCVBUF, size); }
int GetSendBufferSize(Socket s, int* size) { return GetIntOption(s, SO_SNDBUF, size); }

int GetMaxMessageSize(Socket s, int* size) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) < 0) return FailErrno();
    if (type != SOCK_DGRAM) return Fail(WSAENOPROTOOPT);
    *size = 65507;  // the largest IPv4 UDP payload
    return 0;
}

int SetBroadcast(Socket s, bool on) {
    int value = on ? 1 : 0;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) < 0) return FailErrno();
    return 0;
}

int GetLocalEndpoint(Socket s, Endpoint* local) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) < 0) return FailErrno();
    *local = FromSockaddr(a);
    return 0;
}

int GetPeerEndpoint(Socket s, Endpoint* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) < 0) return FailErrno();
    *peer = FromSockaddr(a);
    return 0;
}

int GetLocalAddress(Socket s, SocketAddress* local) {
    local->length = sizeof local->storage;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local->storage), &local->length) < 0) return FailErrno();
    return 0;
}

int GetPeerAddress(Socket s, SocketAddress* peer) {
    peer->length = sizeof peer->storage;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer->storage), &peer->length) < 0) return FailErrno();
    return 0;
}

void NotifyReadAgain(Socket s) {
    SocketRecord* r = Find(s);
    if (r && r->watched && !r->failed && !r->readPending) PostRead(s, *r);
}

void DeclineRead(Socket s) {
    SocketRecord* r = Find(s);
    if (r) r->readPending = false;
}

int AsyncSelect(Socket s, WindowHandle hwnd, std::uint32_t msg, long events) {
    SocketRecord* r = Find(s);
    if (!r) return Fail(WSAENOTSOCK);
    if (events != 0 && hwnd == 0) return Fail(WSAEINVAL);
    r->hwnd = hwnd;
    r->msg = msg;
    r->mask = events & FD_ALL;
    if (r->mask != 0) WatchSocket(s, *r);
    return 0;
}

std::uint16_t SocketAddress::Port() const {
    if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

void SocketAddress::SetPort(std::uint16_t port) {
    if (Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
    if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
}

SocketAddress FromEndpoint(Endpoint e) {
    SocketAddress out;
    const sockaddr_in a = ToSockaddr(e);
    std::memcpy(&out.storage, &a, sizeof a);
    out.length = sizeof a;
    return out;
}

bool ParseNumericAddress(const std::string& text, std::uint16_t port, SocketAddress* address) {
    std::string literal = text;
    if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']') literal = literal.substr(1, literal.size() - 2);
    bool dotted = false;
    const std::uint32_t v4 = ParseDottedAddress(literal, &dotted);
    if (dotted) {
        *address = FromEndpoint(Endpoint{v4, port});
        return true;
    }
    sockaddr_in6 a{};
    if (inet_pton(AF_INET6, literal.c_str(), &a.sin6_addr) != 1) return false;
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    *address = SocketAddress{};
    std::memcpy(&address->storage, &a, sizeof a);
    address->length = sizeof a;
    return true;
}

std::string AddressText(const SocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.Family() == AF_INET) {
        return DottedText(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr.s_addr);
    }
    if (address.Family() != AF_INET6) return {};
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        std::uint32_t v4 = 0;
        std::memcpy(&v4, a.s6_addr + 12, 4);
        return DottedText(v4);
    }
    return inet_ntop(AF_INET6, &a, text, sizeof text) ? std::string(text) : std::string();
}

std::uint32_t ParseDottedAddress(const std::string& text, bool* ok) {
    in_addr a{};
    bool parsed = !text.empty() && inet_aton(text.c_str(), &a) != 0;
    if (ok) *ok = parsed;
    return parsed ? a.s_addr : INADDR_NONE;
}

std::string DottedText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = address;
    return inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

bool LookupHost(const std::string& name, std::uint32_t* address) {
    bool dotted = false;
    std::uint32_t a = ParseDottedAddress(name, &dotted);
    if (dotted) {
        *address = a;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(name.empty() ? nullptr : name.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        lastError = rc != 0 ? SocketErrorFromResolver(rc) : WSAHOST_NOT_FOUND;
        return false;
    }
    *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

std::string LocalHostName(bool* ok) {
    char name[256] = {};
    bool good = gethostname(name, sizeof name - 1) == 0;
    if (!good) lastError = SocketErrorFromErrno(errno);
    if (ok) *ok = good;
    return good ? std::string(name) : std::string();
}

}  // namespace platform::net
