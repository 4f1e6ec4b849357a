/*
 * Writes a whole buffer at a file offset by repeating a positioned write until nothing is left.
 */
#include "platform/PositionedWrite.h"

#include <cerrno>

#include <unistd.h>

namespace platform {

bool WriteAllAt(int fd, const void* data, std::size_t length, std::int64_t offset, int* error,
                PositionedWriteCall write) {
    if (write == nullptr) write = &::pwrite;
    const auto fail = [error](int value) {
        if (error) *error = value;
        return false;
    };
    if (offset < 0) return fail(EINVAL);
    const char* p = static_cast<const char*>(data);
    // A zero length skips the loop and succeeds without using fd.
    while (length > 0) {
        const ssize_t n = write(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOSPC);
        // All three move together: 10 bytes at offset 100 with 4 taken leave 6 at 104.
        p += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    if (error) *error = 0;
    return true;
}

}  // namespace platform
