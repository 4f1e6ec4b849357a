#include "platform/Net.h"

#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/ErrorCodes.h"
#include "platform/EventLoop.h"
#include "platform/NetInternal.h"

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

namespace internal {

namespace {

std::vector<SocketRecord> sockets;  // by descriptor; UI thread only
std::uint32_t nextGen = 0;

constexpr std::uint32_t WatchedEvents = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
constexpr std::uint32_t CloseBits = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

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

}  // namespace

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

void Forget(Socket s, SocketRecord& r) {
    if (r.watched) EventLoop::Instance().Unwatch(s);
    r = SocketRecord{};  // generation 0: whatever is still queued is dropped
}

bool Notify(Socket s, SocketRecord& r, long event, int error, std::uint32_t epoch) {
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

namespace {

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

}  // namespace

void WatchSocket(Socket s, SocketRecord& r) {
    if (r.watched) {
        EventLoop::Instance().Modify(s, WatchedEvents);  // re-reports what is ready now
        return;
    }
    r.watched = true;
    EventLoop::Instance().Watch(s, WatchedEvents, [s](std::uint32_t events) { OnReady(s, events); });
}

void AfterReceive(Socket s, long n, std::size_t length, bool peek, int err, bool readsOn) {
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


void AfterAccept(Socket s) {
    SocketRecord* listener = Find(s);
    if (!listener) return;
    ++listener->acceptEpoch;
    listener->acceptPending = false;
    if (Readable(s) && Notify(s, *listener, FD_ACCEPT, 0, listener->acceptEpoch)) listener->acceptPending = true;
}

}  // namespace internal

using namespace internal;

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

}  // namespace platform::net
