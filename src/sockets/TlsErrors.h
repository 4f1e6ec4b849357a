// The numbers of TLS failures. They share the engine's range (30001 and up)
// so that one table holds every failure a download can end with; the socket
// layer raises them, so they live here and the engine's table includes them.
#pragma once

#include <cstdint>

namespace sockets {

inline constexpr std::int32_t ErrTlsSetup = 30020;        // no TLS context, or an unreadable CA file
inline constexpr std::int32_t ErrTlsCertificate = 30021;  // "... certificate ..." and the reason
inline constexpr std::int32_t ErrTlsHandshake = 30022;    // any other handshake failure
inline constexpr std::int32_t ErrTlsTruncated = 30023;    // the stream ended without close_notify
inline constexpr std::int32_t ErrTlsStream = 30024;       // a record that fails after the handshake

inline constexpr bool IsTlsError(std::int32_t number) { return number >= 30020 && number <= 30029; }

}  // namespace sockets
