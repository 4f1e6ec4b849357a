/*
 * Wraps the system's socket calls so that a failure gives -1 and leaves a WSA code for the calling
 * thread. Beside the descriptor there is a SocketRecord, found by socket number, whose flags and
 * window selection serve the notifications: CreateSocket and Accept make it, Connect, Listen and
 * Send update it, CloseSocket drops it. Where bookkeeping follows a system call that may have
 * failed, errno is saved first, because the bookkeeping can change it.
 */
#include "platform/Net.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"
#include "platform/NetInternal.h"

namespace platform::net {

namespace internal {

namespace {

// One code for each thread, so a failure on a worker can't replace the one the UI thread is about
// to read. The socket calls write it only when they fail; after a success it still holds the older
// code.
thread_local int lastError = 0;

}  // namespace

// The -1 returned serves callers of each result type: it is SocketError for a count or status and
// InvalidSocket for a Socket.
int Fail(int code) {
    lastError = code;
    return SocketError;
}

// Must directly follow the failed system call, before anything else can change errno.
int FailErrno() { return Fail(SocketErrorFromErrno(errno)); }


}  // namespace internal

using namespace internal;

namespace {

// A connect failure that a non-blocking connect reports later, by FD_CONNECT.
bool ReportedLater(int err) {
    return err == ECONNREFUSED || err == ETIMEDOUT || err == ECONNRESET || err == ENETUNREACH ||
           err == EHOSTUNREACH;
}

}  // namespace

int LastError() { return lastError; }
void SetLastError(int code) { lastError = code; }

Socket CreateSocket(int type) { return CreateSocket(type, AF_INET); }

// Non-blocking and close-on-exec are set by socket() itself, so there is no moment in which
// another thread's fork and exec could inherit the descriptor.
Socket CreateSocket(int type, int family) {
    if (type != Stream && type != Datagram) return Fail(WSAESOCKTNOSUPPORT);
    if (family != AF_INET && family != AF_INET6) return Fail(WSAEAFNOSUPPORT);
    Socket s = socket(family, (type == Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return FailErrno();
    Fresh(s, type);
    return s;
}

int CloseSocket(Socket s) {
    // The record goes before the descriptor: once close() returns, the system may give the same
    // number to a new socket, which must not meet the old state. A non-negative number without a
    // record is still closed.
    if (SocketRecord* r = Find(s)) {
        Forget(s, *r);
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
    // A socket may be watched before it listens; it is then passed to WatchSocket again, with the
    // listening flag already set.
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
    // Saved here because AfterAccept runs on success and failure alike and may change errno before
    // it is examined.
    int err = errno;
    AfterAccept(s);
    if (c < 0) return Fail(SocketErrorFromErrno(err));
    if (peer) *peer = FromSockaddr(a);
    // The new socket inherits the listener's selection now, before anything of it can be harvested.
    SocketRecord& r = Fresh(c, Stream);
    // Send relies on this flag to tell a broken connection from one that never existed.
    r.connected = true;
    r.writeBlocked = true;  // the first room report is an FD_WRITE, as after a connect
    const SocketRecord* listener = Find(s);  // after Fresh, which may have grown the table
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

// Three outcomes for a stream socket: connected at once (FD_CONNECT, then FD_WRITE), under way, or
// failed. The failures in ReportedLater are returned as WSAEWOULDBLOCK and their real code travels
// with FD_CONNECT; others, such as a bad descriptor, are returned directly and notify nothing.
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
    // Datagram sockets and sockets without a record have no FD_CONNECT to wait for, so their error
    // is returned immediately.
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
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would by
    // default end the process.
    ssize_t n = send(s, data, length, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    int err = errno;
    SocketRecord* r = Find(s);
    // Records that the caller is now waiting for room, the condition for a later FD_WRITE. A short
    // count is a success and doesn't set it.
    if (r && (err == EAGAIN || err == EWOULDBLOCK)) r->writeBlocked = true;
    if (r && err == EPIPE && r->type == Stream && !r->connected) return Fail(WSAENOTCONN);  // never connected
    return Fail(SocketErrorFromErrno(err));
}

long Recv(Socket s, void* buffer, std::size_t length, bool peek) {
    SocketRecord* r = Find(s);
    bool datagram = r && r->type == Datagram;
    // MSG_TRUNC makes recv return a datagram's full length: 1500 bytes read into a 512-byte buffer
    // give n = 1500, which fails below with WSAEMSGSIZE. It must stay off for TCP, where Linux
    // would discard the data instead of copying it.
    int flags = (peek ? MSG_PEEK : 0) | (datagram ? MSG_TRUNC : 0);
    ssize_t n = recv(s, buffer, length, flags);
    int err = errno;
    // Told of failures and end of stream too, and before any return, so that the notification
    // state follows each receive.
    AfterReceive(s, static_cast<long>(n), length, peek, err);
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    if (datagram && static_cast<std::size_t>(n) > length) return Fail(WSAEMSGSIZE);
    return static_cast<long>(n);
}

// Differs from Recv in the last argument to AfterReceive, which tells it that the caller reads on.
// With no MSG_TRUNC, an overlong datagram would be cut without an error, so use it for streams.
long RecvReadingOn(Socket s, void* buffer, std::size_t length) {
    ssize_t n = recv(s, buffer, length, 0);
    int err = errno;
    AfterReceive(s, static_cast<long>(n), length, false, err, true);
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    return static_cast<long>(n);
}

// Looks up no SocketRecord, so it can run off the UI thread; a failure sets the code of the thread
// that called.
long RecvUnwatched(Socket s, void* buffer, std::size_t length) {
    const ssize_t n = recv(s, buffer, length, 0);
    if (n < 0) return FailErrno();
    return static_cast<long>(n);
}

// Unlike Send, a full buffer leaves writeBlocked alone: the caller sees WSAEWOULDBLOCK and must
// arrange its own wait.
long SendUnwatched(Socket s, const void* data, std::size_t length) {
    const ssize_t n = send(s, data, length, MSG_NOSIGNAL);
    if (n < 0) return FailErrno();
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
    // The sender is filled in even when the datagram proves too long below; after a failed receive
    // it is reset to address 0, port 0.
    if (from) *from = n >= 0 ? FromSockaddr(a) : Endpoint{};
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    if (static_cast<std::size_t>(n) > length) return Fail(WSAEMSGSIZE);  // MSG_TRUNC gave the real length
    return static_cast<long>(n);
}

// For TCP this counts the unread bytes; for UDP, Linux gives the size of the next datagram only,
// and 0 may also mean an empty datagram.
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

// Only datagram sockets have such a limit; a stream gets WSAENOPROTOOPT and *size stays unchanged.
// The value is 65535 less 20 bytes of IPv4 header and 8 of UDP header.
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

// On an IPv4 socket not yet bound this succeeds with address 0 and port 0.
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
    // The length is input as well as output: it must give the room available before the call,
    // which replaces it with the size of the actual address.
    local->length = sizeof local->storage;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local->storage), &local->length) < 0) return FailErrno();
    return 0;
}

int GetPeerAddress(Socket s, SocketAddress* peer) {
    peer->length = sizeof peer->storage;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer->storage), &peer->length) < 0) return FailErrno();
    return 0;
}

}  // namespace platform::net
