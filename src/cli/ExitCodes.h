// The exit statuses of parvelio-get. Scripts test them, so a number once
// given keeps its meaning; new failures take new numbers.
#pragma once

#include "platform/ErrorTable.h"

namespace cli {

inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailed = 1;          // anything not listed below
inline constexpr int kExitUsage = 2;
inline constexpr int kExitResolve = 3;         // the server's host name did not resolve
inline constexpr int kExitConnect = 4;         // refused, unreachable, timed out, stalled
inline constexpr int kExitHttpStatus = 5;      // the server answered 4xx or 5xx
inline constexpr int kExitTls = 6;             // handshake or certificate failure
inline constexpr int kExitWrite = 7;           // disk full, file or folder gone, stdout
inline constexpr int kExitChecksum = 8;        // --checksum did not match
inline constexpr int kExitProxy = 9;           // the proxy did not resolve, answer, or agree
inline constexpr int kExitProtocol = 10;       // not HTTP, or a response we refuse
inline constexpr int kExitSignalBase = 128;    // 128 + the signal, as shells report it
inline constexpr int kExitInterrupted = 130;   // SIGINT

// The exit status of a failure of this kind.
constexpr int ExitStatusOf(platform::ErrorKind kind) {
    using K = platform::ErrorKind;
    switch (kind) {
    case K::Usage: return kExitUsage;
    case K::Resolve: return kExitResolve;
    case K::Connect:
    case K::ConnectionLost: return kExitConnect;
    case K::HttpStatus: return kExitHttpStatus;
    case K::Tls: return kExitTls;
    case K::Write: return kExitWrite;
    case K::Proxy: return kExitProxy;
    case K::Protocol: return kExitProtocol;
    case K::Other: break;
    }
    return kExitFailed;
}

}  // namespace cli
