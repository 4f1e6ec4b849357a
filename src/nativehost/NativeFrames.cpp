/*
 * Reads and writes length-prefixed messages on a file descriptor. ReadFrame and WriteFrame put the
 * four length bytes before the body, while ReadAll and WriteAll repeat the system calls until the
 * whole count is moved, since a pipe may move less at a time.
 */
#include "nativehost/NativeFrames.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace nativehost {

namespace {

// Reads exactly size bytes; how many it got before the end or an error.
std::size_t ReadAll(int fd, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // End of stream and error both stop here, and the caller sees a count below size.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FrameRead ReadFrame(int fd, std::string* frame, std::size_t limit) {
    char prefix[4];
    const std::size_t got = ReadAll(fd, prefix, sizeof prefix);
    if (got == 0) return FrameRead::End;
    if (got < sizeof prefix) return FrameRead::Broken;
    std::uint32_t length = 0;
    // Copied in native byte order: on a little-endian machine 05 00 00 00 is 5.
    std::memcpy(&length, prefix, sizeof length);
    // Tested before the assign below, so an oversized length never causes an allocation. A length
    // of 0 is valid and gives an empty Message.
    if (length > limit) return FrameRead::TooLong;
    frame->assign(length, '\0');
    if (ReadAll(fd, frame->data(), length) < length) return FrameRead::Broken;
    return FrameRead::Message;
}

bool WriteFrame(int fd, std::string_view message) {
    if (message.size() > UINT32_MAX) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(message.size());
    char prefix[4];
    std::memcpy(prefix, &length, sizeof length);
    return WriteAll(fd, prefix, sizeof prefix) && WriteAll(fd, message.data(), message.size());
}

}  // namespace nativehost
