// IPv4 and IPv6 sockets with asynchronous notification to a window, the service the
// socket object is written on. Every call that fails sets LastError() to a
// socket error code (ErrorCodes.h). Sockets are non-blocking from creation.
//
// AsyncSelect(s, hwnd, msg, mask) posts msg to hwnd with wParam = s and
// lParam = MakeSelectLParam(event, error), on the UI thread, one at a time, in
// order, never inside the call that caused them:
// - FD_CONNECT once, with the connect's error (0 on success), then FD_WRITE;
// - FD_READ when data arrives; again after a Recv while unread data remains;
//   at most one pending FD_READ per socket until the next Recv;
// - FD_WRITE when room frees after a Send failed with WSAEWOULDBLOCK;
// - FD_ACCEPT for each pending incoming connection (again after each Accept
//   while more are pending);
// - FD_CLOSE once, after the data that preceded the peer's close has been
//   read: error 0 for an orderly close, WSAECONNRESET for a reset.
// An accepted socket inherits its listening socket's selection inside Accept,
// and gets one FD_WRITE first, as after a connect. A refusal, time-out or
// unreachable network that connect reports at once still arrives as
// FD_CONNECT with its error (Connect then fails with WSAEWOULDBLOCK), so a
// caller sees every connect failure the same way. An FD_READ still queued
// when Recv is called is dropped (Recv decides whether another is due), so no
// FD_READ arrives with nothing to read. CloseSocket drops whatever is queued
// for the socket, also when its number is reused at once.
// Bind sets SO_REUSEADDR on TCP sockets (a port in TIME_WAIT can be bound
// again; on Linux it never lets two listeners share a port). Send on a TCP
// socket that was never connected fails with WSAENOTCONN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/socket.h>

#include "platform/Files.h"
#include "platform/Window.h"

namespace platform::net {

using Socket = int;
inline constexpr Socket InvalidSocket = -1;
inline constexpr int SocketError = -1;

inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;
inline constexpr long FD_ALL = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;  // 59

inline constexpr int Stream = 1;    // TCP
inline constexpr int Datagram = 2;  // UDP

constexpr LParam MakeSelectLParam(long event, int error) {
    return static_cast<LParam>((static_cast<std::uint32_t>(error & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(event & 0xFFFF));
}

// Address of an IPv4 endpoint; address in network byte order, port in host order.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Any socket address (IPv4 or IPv6), port included.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }  // AF_INET, AF_INET6, 0 for none
    std::uint16_t Port() const;                         // host order
    void SetPort(std::uint16_t port);
};

// A numeric address, "127.0.0.1" or "::1" (brackets allowed), with the port;
// false for anything else (a name).
bool ParseNumericAddress(const std::string& text, std::uint16_t port, SocketAddress* address);
// "127.0.0.1", "::1"; an IPv4-mapped IPv6 address reads as its IPv4 form.
std::string AddressText(const SocketAddress& address);
SocketAddress FromEndpoint(Endpoint e);

int LastError();           // of the last failed call on this thread
void SetLastError(int code);

Socket CreateSocket(int type);  // Stream or Datagram, IPv4
Socket CreateSocket(int type, int family);  // family AF_INET or AF_INET6
int CloseSocket(Socket s);      // also ends its notifications and drops queued ones
int Bind(Socket s, Endpoint local);
int Listen(Socket s, int backlog);
Socket Accept(Socket s, Endpoint* peer);
int Connect(Socket s, Endpoint remote);  // SocketError with WSAEWOULDBLOCK while under way
int Connect(Socket s, const SocketAddress& remote);
int BindAddress(Socket s, const SocketAddress& local);
long Send(Socket s, const void* data, std::size_t length);
long Recv(Socket s, void* buffer, std::size_t length, bool peek = false);
// Recv for a stream reader that goes on until the socket would block (or
// asks for a notification itself when it stops early): a full read then
// costs no question to the kernel about what is left.
long RecvReadingOn(Socket s, void* buffer, std::size_t length);
// Recv and Send for a reader on another thread (a decryption worker): the
// system calls alone, without the notification bookkeeping, which belongs to
// the UI thread. While a worker holds a socket the UI thread asks nothing of
// it; afterwards it settles what is due (NotifyReadAgain, DeclineRead).
long RecvUnwatched(Socket s, void* buffer, std::size_t length);
long SendUnwatched(Socket s, const void* data, std::size_t length);
// Receives up to length bytes straight into the open file at offset, without passing them through user memory (splice through a
// pipe). Returns the count moved, 0 at the end of the stream, or SocketError
// with LastError() for a receive failure. A write failure returns
// SocketError too, with the system's errno in *fileError (else 0). The same
// notifications follow as after Recv.
long RecvToFile(Socket s, files::FileHandle file, std::int64_t offset, std::size_t length, int* fileError);
long SendTo(Socket s, const void* data, std::size_t length, Endpoint to);
// A datagram longer than length gives SocketError with WSAEMSGSIZE after
// filling the buffer (the rest is lost unless peeking).
long RecvFrom(Socket s, void* buffer, std::size_t length, bool peek, Endpoint* from);
long PendingBytes(Socket s);  // FIONREAD; -1 on failure

int GetReceiveBufferSize(Socket s, int* size);  // SO_RCVBUF
int GetSendBufferSize(Socket s, int* size);     // SO_SNDBUF
int GetMaxMessageSize(Socket s, int* size);     // largest datagram
int SetBroadcast(Socket s, bool on);
int GetLocalEndpoint(Socket s, Endpoint* local);
int GetPeerEndpoint(Socket s, Endpoint* peer);
int GetLocalAddress(Socket s, SocketAddress* local);
int GetPeerAddress(Socket s, SocketAddress* peer);

// Queues one more FD_READ (unless one is pending) for data that a layer above
// the socket still holds, such as decrypted bytes a receive left behind.
void NotifyReadAgain(Socket s);
// A delivered FD_READ was left unread on purpose (the reader is held back):
// the next readiness, or NotifyReadAgain, queues a new one.
void DeclineRead(Socket s);

int AsyncSelect(Socket s, WindowHandle hwnd, std::uint32_t msg, long events);  // events 0 stops

// Address texts and synchronous look-ups.
std::uint32_t ParseDottedAddress(const std::string& text, bool* ok);  // inet_addr; "" is not an address
std::string DottedText(std::uint32_t address);                        // inet_ntoa
bool LookupHost(const std::string& name, std::uint32_t* address);     // blocking; sets LastError
std::string LocalHostName(bool* ok);

}  // namespace platform::net
