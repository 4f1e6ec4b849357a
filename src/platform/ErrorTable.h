// The one table of failures: every number of ErrorCodes.h beside where it
// comes from, what kind of failure it is and its texts. The socket layer
// takes its error texts from here, parvelio-get its exit status (through
// the kind) and the window its reasons. A new failure is one line here.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ErrorCodes.h"

namespace platform {

// Who raises the number.
enum class ErrorOrigin {
    Socket,        // the system's socket and resolver codes, by their socket numbers
    SocketObject,  // the socket object's own numbers
    Tls,           // the TLS layer under a connection
    Engine,        // the download engine
};

// What went wrong, in the terms a front end tells it in; each kind has one
// exit status of parvelio-get (cli/ExitCodes.h).
enum class ErrorKind {
    Other,           // nothing more telling: exit 1
    Usage,           // the URL itself cannot be used: 2
    Resolve,         // the server's host name did not resolve: 3 (the proxy's is Proxy)
    Connect,         // no connection came about, or it stalled: 4
    ConnectionLost,  // an open connection broke off: 4
    HttpStatus,      // the server answered 4xx or 5xx: 5
    Tls,             // handshake, certificate or record failure: 6
    Write,           // disk full, file or folder gone: 7
    Proxy,           // the proxy refused or failed: 9
    Protocol,        // not HTTP, or a response we refuse: 10
};

struct ErrorEntry {
    std::int32_t code;
    ErrorOrigin origin;
    ErrorKind kind;
    // The engine and TLS layer say more than this (the name, the host, the
    // system's reason); this is what each failure is, as a front end's
    // heading or fallback. The socket codes' and socket object's texts are
    // exactly those raised.
    const char* english;
    const char* spanish = "";  // empty: not translated
};

inline constexpr ErrorEntry kErrorTable[] = {
    {WSAEINTR, ErrorOrigin::Socket, ErrorKind::Other, "Interrupted function call."},
    {WSAEACCES, ErrorOrigin::Socket, ErrorKind::Connect, "Permission denied."},
    {WSAEFAULT, ErrorOrigin::Socket, ErrorKind::Other, "Bad address."},
    {WSAEINVAL, ErrorOrigin::Socket, ErrorKind::Other, "Invalid argument."},
    {WSAEMFILE, ErrorOrigin::Socket, ErrorKind::Other, "Too many open files."},
    {WSAEWOULDBLOCK, ErrorOrigin::Socket, ErrorKind::Other, "Resource temporarily unavailable."},
    {WSAEINPROGRESS, ErrorOrigin::Socket, ErrorKind::Other, "Operation now in progress."},
    {WSAEALREADY, ErrorOrigin::Socket, ErrorKind::Other, "Operation already in progress."},
    {WSAENOTSOCK, ErrorOrigin::Socket, ErrorKind::Other, "Socket operation on nonsocket."},
    {WSAEDESTADDRREQ, ErrorOrigin::Socket, ErrorKind::Other, "Destination address required."},
    {WSAEMSGSIZE, ErrorOrigin::Socket, ErrorKind::Other, "Message too long."},
    {WSAEPROTOTYPE, ErrorOrigin::Socket, ErrorKind::Other, "Protocol wrong type for socket."},
    {WSAENOPROTOOPT, ErrorOrigin::Socket, ErrorKind::Other, "Bad protocol option."},
    {WSAEPROTONOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Protocol not supported."},
    {WSAESOCKTNOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Socket type not supported."},
    {WSAEOPNOTSUPP, ErrorOrigin::Socket, ErrorKind::Other, "Operation not supported."},
    {WSAEPFNOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Protocol family not supported."},
    {WSAEAFNOSUPPORT, ErrorOrigin::Socket, ErrorKind::Other, "Address family not supported by protocol family."},
    {WSAEADDRINUSE, ErrorOrigin::Socket, ErrorKind::Other, "Address already in use."},
    {WSAEADDRNOTAVAIL, ErrorOrigin::Socket, ErrorKind::Connect, "Cannot assign requested address."},
    {WSAENETDOWN, ErrorOrigin::Socket, ErrorKind::Connect, "Network is down."},
    {WSAENETUNREACH, ErrorOrigin::Socket, ErrorKind::Connect, "Network is unreachable."},
    {WSAENETRESET, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Network dropped connection on reset."},
    {WSAECONNABORTED, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Software caused connection abort."},
    {WSAECONNRESET, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Connection reset by peer."},
    {WSAENOBUFS, ErrorOrigin::Socket, ErrorKind::Other, "No buffer space available."},
    {WSAEISCONN, ErrorOrigin::Socket, ErrorKind::Other, "Socket is already connected."},
    {WSAENOTCONN, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Socket is not connected."},
    {WSAESHUTDOWN, ErrorOrigin::Socket, ErrorKind::ConnectionLost, "Cannot send after socket shutdown."},
    {WSAETIMEDOUT, ErrorOrigin::Socket, ErrorKind::Connect, "Connection timed out."},
    {WSAECONNREFUSED, ErrorOrigin::Socket, ErrorKind::Connect, "Connection refused."},
    {WSAEHOSTUNREACH, ErrorOrigin::Socket, ErrorKind::Connect, "No route to host."},
    {WSAEPROCLIM, ErrorOrigin::Socket, ErrorKind::Other, "Too many processes."},
    {WSASYSNOTREADY, ErrorOrigin::Socket, ErrorKind::Other, "Network subsystem is unavailable."},
    {WSAVERNOTSUPPORTED, ErrorOrigin::Socket, ErrorKind::Other, "Winsock.dll version out of range."},
    {WSANOTINITIALISED, ErrorOrigin::Socket, ErrorKind::Other, "Successful WSAStartup not yet performed."},
    {WSAHOST_NOT_FOUND, ErrorOrigin::Socket, ErrorKind::Resolve, "Host not found."},
    {WSATRY_AGAIN, ErrorOrigin::Socket, ErrorKind::Resolve, "Nonauthoritative host not found."},
    {WSANO_RECOVERY, ErrorOrigin::Socket, ErrorKind::Resolve, "This is a nonrecoverable error."},
    {WSANO_DATA, ErrorOrigin::Socket, ErrorKind::Resolve, "Valid name, no data record of requested type."},

    {ErrOverflow, ErrorOrigin::SocketObject, ErrorKind::Other, "Overflow"},
    {ErrOutOfMemory, ErrorOrigin::SocketObject, ErrorKind::Other, "Out of memory"},
    {ErrWrongState, ErrorOrigin::SocketObject, ErrorKind::Other,
     "Wrong protocol or connection state for the requested transaction or request"},
    {ErrBadArgument, ErrorOrigin::SocketObject, ErrorKind::Other,
     "The argument passed to a function was not in the correct format or in the specified range."},
    {ErrUnsupportedVariant, ErrorOrigin::SocketObject, ErrorKind::Other, "Unsupported variant type."},
    {ErrInvalidOperation, ErrorOrigin::SocketObject, ErrorKind::Other, "Invalid operation at current state"},

    {ErrBadUrl, ErrorOrigin::Engine, ErrorKind::Usage, "Malformed URL"},
    {ErrUnsupportedScheme, ErrorOrigin::Engine, ErrorKind::Protocol, "Unsupported protocol"},
    {ErrTooManyRedirects, ErrorOrigin::Engine, ErrorKind::Protocol, "Too many redirections"},
    {ErrBadResponse, ErrorOrigin::Engine, ErrorKind::Protocol, "Malformed response from server"},
    {ErrHeaderTooLarge, ErrorOrigin::Engine, ErrorKind::Protocol, "Response header too large"},
    {ErrBadContentLength, ErrorOrigin::Engine, ErrorKind::Protocol, "Bad Content-Length"},
    {ErrRangeRefused, ErrorOrigin::Engine, ErrorKind::Protocol, "Server did not honour the range request"},
    {ErrClosedEarly, ErrorOrigin::Engine, ErrorKind::ConnectionLost, "Connection closed before the end of the data"},
    {ErrEmptyReply, ErrorOrigin::Engine, ErrorKind::Protocol, "Empty reply from server"},
    {ErrFileCreate, ErrorOrigin::Engine, ErrorKind::Write, "Cannot create the file"},
    {ErrFileWrite, ErrorOrigin::Engine, ErrorKind::Write, "Cannot write the file"},
    {ErrBadFileName, ErrorOrigin::Engine, ErrorKind::Protocol, "Malformed percent escape in the file name"},
    {ErrInternal, ErrorOrigin::Engine, ErrorKind::Other, "The download could not go on"},
    {ErrStalled, ErrorOrigin::Engine, ErrorKind::Connect, "Less than 1 KiB from the server in the stall period"},
    {ErrFileExists, ErrorOrigin::Engine, ErrorKind::Other, "The file already exists"},
    {ErrFileChanged, ErrorOrigin::Engine, ErrorKind::Other, "The file changed on the server"},
    {ErrRangeIgnored, ErrorOrigin::Engine, ErrorKind::Protocol, "Server sent the whole file where a range was asked for"},
    {ErrFileGone, ErrorOrigin::Engine, ErrorKind::Write, "The file or its folder is gone"},
    {ErrControlFile, ErrorOrigin::Engine, ErrorKind::Write, "The control file cannot be written"},
    {ErrTlsSetup, ErrorOrigin::Tls, ErrorKind::Tls, "Cannot set up TLS"},
    {ErrTlsCertificate, ErrorOrigin::Tls, ErrorKind::Tls, "The server's certificate was not accepted"},
    {ErrTlsHandshake, ErrorOrigin::Tls, ErrorKind::Tls, "TLS failed during the handshake"},
    {ErrTlsTruncated, ErrorOrigin::Tls, ErrorKind::Tls, "The server ended the TLS stream without close_notify"},
    {ErrTlsStream, ErrorOrigin::Tls, ErrorKind::Tls, "TLS record refused"},
    {ErrProxy, ErrorOrigin::Engine, ErrorKind::Proxy, "The proxy failed"},
    {ErrSocks, ErrorOrigin::SocketObject, ErrorKind::Proxy, "The SOCKS5 proxy refused or failed"},
    {ErrSocksUnresolved, ErrorOrigin::SocketObject, ErrorKind::Resolve, "The server's name did not resolve"},
    {ErrPartialDiffers, ErrorOrigin::Engine, ErrorKind::Other, "The file on the disk is not the beginning of this download"},
};

// The row of a number; nullptr for one the table does not hold (0, an HTTP
// status, anything else).
constexpr const ErrorEntry* FindError(std::int32_t code) {
    for (const ErrorEntry& e : kErrorTable) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

constexpr bool IsHttpStatus(std::int32_t code) { return code >= 100 && code <= 599; }

// Other for a number the table does not hold.
constexpr ErrorKind KindOf(std::int32_t code) {
    if (IsHttpStatus(code)) return ErrorKind::HttpStatus;
    const ErrorEntry* e = FindError(code);
    return e != nullptr ? e->kind : ErrorKind::Other;
}

// A socket code says nothing of where it happened: the front ends add the host.
constexpr bool IsSocketError(std::int32_t code) {
    const ErrorEntry* e = FindError(code);
    return e != nullptr && e->origin == ErrorOrigin::Socket;
}

// The text of a socket code; "Unknown error." for any other number, 0 included.
constexpr const char* SocketErrorText(std::int32_t code) {
    return IsSocketError(code) ? FindError(code)->english : "Unknown error.";
}

// The English text of a number of the table; empty for one it does not hold.
constexpr std::string_view EnglishText(std::int32_t code) {
    const ErrorEntry* e = FindError(code);
    return e != nullptr ? std::string_view(e->english) : std::string_view();
}

}  // namespace platform
