// Every number a failure can carry, named once: the socket codes the socket
// layer speaks (and the mapping from the system's errno and getaddrinfo
// results to them), the socket object's own numbers, the TLS failures and
// the engine's. HTTP failures carry the status code itself (100..599). What
// kind of failure each number is, and its texts, are in ErrorTable.h.
#pragma once

#include <cstdint>

namespace platform {

// The socket codes, 10004..11004.

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// The socket object's own numbers.
inline constexpr int ErrOverflow = 6;
inline constexpr int ErrOutOfMemory = 7;
inline constexpr int ErrWrongState = 40006;
inline constexpr int ErrBadArgument = 40014;
inline constexpr int ErrUnsupportedVariant = 40018;
inline constexpr int ErrInvalidOperation = 40020;

// A download's own failures, 30001 and up. The TLS ones (30020..30029) are
// raised by the socket layer, the others by the engine.
inline constexpr std::int32_t ErrBadUrl = 30001;            // "Malformed URL: ..."
inline constexpr std::int32_t ErrUnsupportedScheme = 30002; // "Unsupported protocol: https"
inline constexpr std::int32_t ErrTooManyRedirects = 30003;
inline constexpr std::int32_t ErrBadResponse = 30004;       // no readable status line, bad chunk
inline constexpr std::int32_t ErrHeaderTooLarge = 30005;
inline constexpr std::int32_t ErrBadContentLength = 30006;
inline constexpr std::int32_t ErrRangeRefused = 30007;      // no 206 at the byte asked for
inline constexpr std::int32_t ErrClosedEarly = 30008;       // "Connection closed before the end of the data"
inline constexpr std::int32_t ErrEmptyReply = 30009;        // "Empty reply from server"
inline constexpr std::int32_t ErrFileCreate = 30010;        // with the system's text
inline constexpr std::int32_t ErrFileWrite = 30011;         // with the system's text
inline constexpr std::int32_t ErrBadFileName = 30012;       // malformed percent escape
inline constexpr std::int32_t ErrInternal = 30013;          // a listener or allocation failed
inline constexpr std::int32_t ErrStalled = 30014;           // less than 1 KiB from the server in a period
inline constexpr std::int32_t ErrFileExists = 30015;        // the name the user gave is taken
inline constexpr std::int32_t ErrFileChanged = 30016;       // another size or validator than the download began with
inline constexpr std::int32_t ErrRangeIgnored = 30017;      // a 200 with the whole file to a range request
inline constexpr std::int32_t ErrFileGone = 30018;          // the data file or its folder was removed or replaced
inline constexpr std::int32_t ErrControlFile = 30019;       // the control file cannot be written
inline constexpr std::int32_t ErrTlsSetup = 30020;          // no TLS context, or an unreadable CA file
inline constexpr std::int32_t ErrTlsCertificate = 30021;    // "... certificate ..." and the reason
inline constexpr std::int32_t ErrTlsHandshake = 30022;      // any other handshake failure
inline constexpr std::int32_t ErrTlsTruncated = 30023;      // the stream ended without close_notify
inline constexpr std::int32_t ErrTlsStream = 30024;         // a record that fails after the handshake
inline constexpr std::int32_t ErrProxy = 30030;             // the proxy refused, failed or cannot be reached; names it
inline constexpr std::int32_t ErrSocks = 30031;             // the SOCKS5 greeting, login or CONNECT failed
inline constexpr std::int32_t ErrSocksUnresolved = 30032;   // socks5://: the server's name did not resolve here
inline constexpr std::int32_t ErrPartialDiffers = 30033;    // a partial file of another program is not this download's beginning

int SocketErrorFromErrno(int err);          // EINPROGRESS maps like EWOULDBLOCK
int SocketErrorFromResolver(int gaiResult);  // getaddrinfo; EAI_SYSTEM uses errno

}  // namespace platform
