// The engine's names for its numbers in the one table (platform/ErrorTable.h,
// where each has its kind and text). HTTP failures carry the status code
// (100..599), the socket layer its own numbers.
#pragma once

#include <cstdint>

#include "sockets/TlsErrors.h"  // 30020..30029: TLS failures, raised by the socket layer

namespace engine {

using platform::ErrBadContentLength;
using platform::ErrBadFileName;
using platform::ErrBadResponse;
using platform::ErrBadUrl;
using platform::ErrClosedEarly;
using platform::ErrControlFile;
using platform::ErrEmptyReply;
using platform::ErrFileChanged;
using platform::ErrFileCreate;
using platform::ErrFileExists;
using platform::ErrFileGone;
using platform::ErrFileWrite;
using platform::ErrHeaderTooLarge;
using platform::ErrInternal;
using platform::ErrProxy;
using platform::ErrPartialDiffers;
using platform::ErrRangeIgnored;
using platform::ErrRangeRefused;
using platform::ErrStalled;
using platform::ErrTooManyRedirects;
using platform::ErrUnsupportedScheme;

inline constexpr int kMaxRedirects = 20;

}  // namespace engine
