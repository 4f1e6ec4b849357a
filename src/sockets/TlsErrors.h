// The numbers of TLS failures, raised by the socket layer. They share the
// engine's range (30001 and up) in the one table (platform/ErrorTable.h),
// so that it holds every failure a download can end with.
#pragma once

#include <cstdint>

#include "platform/ErrorTable.h"

namespace sockets {

using platform::ErrTlsCertificate;
using platform::ErrTlsHandshake;
using platform::ErrTlsSetup;
using platform::ErrTlsStream;
using platform::ErrTlsTruncated;

constexpr bool IsTlsError(std::int32_t number) { return platform::KindOf(number) == platform::ErrorKind::Tls; }

}  // namespace sockets
