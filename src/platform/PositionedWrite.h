// The one loop that writes a whole buffer at a file offset, for every write
// of the platform (the engine's WriteAt, decrypted bytes, the splice road's
// copy when a file refuses spliced pages).
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace platform {

using PositionedWriteCall = ssize_t (*)(int fd, const void* data, std::size_t length, off_t offset);

// Writes all of data at offset, retrying after EINTR and after short writes.
// false with errno in *error (when given) on failure; a write that takes
// nothing at all reads as a full disk (ENOSPC) rather than a spin or a
// made-up I/O error. write is the system's pwrite unless a test hands in its own.
bool WriteAllAt(int fd, const void* data, std::size_t length, std::int64_t offset, int* error,
                PositionedWriteCall write = nullptr);

}  // namespace platform
