// What the platform's socket files share: the error of the last call, the
// IPv4 conversions, and the notification state of each socket (kept in
// SocketNotifications.cpp), which the calls in Net.cpp and SpliceToFile.cpp
// keep up to date. Not for use above the platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>

#include "platform/Net.h"

namespace platform::net::internal {

int Fail(int code);  // sets LastError() to code, returns SocketError
int FailErrno();     // the same for errno

sockaddr_in ToSockaddr(Endpoint e);
Endpoint FromSockaddr(const sockaddr_in& a);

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

// The record of one of our sockets, or nullptr. UI thread only, as all of these.
SocketRecord* Find(Socket s);
// A new record for a new descriptor: a new generation, nothing queued.
SocketRecord& Fresh(Socket s, int type);
// Ends the watch; whatever is still queued for the socket is dropped.
void Forget(Socket s, SocketRecord& r);
// Queues one notification; false when the selection does not want it.
bool Notify(Socket s, SocketRecord& r, long event, int error, std::uint32_t epoch = 0);
void WatchSocket(Socket s, SocketRecord& r);
// Called after every receive: decides whether the next FD_READ (or the FD_CLOSE) is due.
// readsOn: the caller reads on until the socket would block.
void AfterReceive(Socket s, long n, std::size_t length, bool peek, int err, bool readsOn = false);
// Called after every accept on a listening socket: the next FD_ACCEPT, if one is due.
void AfterAccept(Socket listening);

}  // namespace platform::net::internal
