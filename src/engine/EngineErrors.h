// The engine's own error numbers. HTTP failures carry the status code
// (100..599), the socket layer its own numbers (10000 and up, 400xx); these
// sit apart from both.
#pragma once

#include <cstdint>

#include "sockets/TlsErrors.h"  // 30020..30029: TLS failures, raised by the socket layer

namespace engine {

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
inline constexpr std::int32_t ErrProxy = 30030;             // the proxy refused, failed or cannot be reached; names it

inline constexpr int kMaxRedirects = 20;

}  // namespace engine
