/*
 * Translates errno values and getaddrinfo results into the WSA numbers of ErrorCodes.h, by which
 * ErrorTable.h finds a failure's kind and text. In both functions 0 stays 0 and every other input
 * gives a nonzero code. SocketErrorFromResolver falls back on SocketErrorFromErrno when the
 * resolver reports a system error.
 */
#include "platform/ErrorCodes.h"

#include <cerrno>
#include <netdb.h>

namespace platform {

int SocketErrorFromErrno(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    // Where several errno values share a result, as here, the number no longer tells which one
    // occurred.
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Where both names have the same value, a second case label would not compile, hence the
    // condition.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
    case EINPROGRESS:  // a non-blocking connect under way reads as "would block"
        return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: case EBADF: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE: case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: case EHOSTDOWN: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;  // never 0: a failure must not read as success
    }
}

int SocketErrorFromResolver(int gaiResult) {
    switch (gaiResult) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    // Not every system's netdb.h defines this name or the next, so each is guarded by its own
    // #ifdef.
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSAENOBUFS;
    // errno must still be the one getaddrinfo left, so call this before anything that may change
    // it. EMFILE gives 10024; an errno of 0 would map to success, so it becomes WSANO_RECOVERY,
    // 11003.
    case EAI_SYSTEM: return errno != 0 ? SocketErrorFromErrno(errno) : WSANO_RECOVERY;
    default: return WSANO_RECOVERY;
    }
}

}  // namespace platform
