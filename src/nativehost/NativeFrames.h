// The browser talks to its native host over stdin and stdout in frames: four
// bytes of length in the machine's byte order, then that many bytes of UTF-8
// JSON. A frame longer than we take is not read at all: after it the stream
// cannot be trusted, and the host ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nativehost {

inline constexpr std::size_t kMaxFrame = 512 * 1024;

enum class FrameRead {
    Message,   // *frame holds the message
    End,       // the browser closed the stream between frames
    TooLong,   // the length is over the limit; nothing more was read
    Broken,    // the stream ended inside a frame, or could not be read
};

FrameRead ReadFrame(int fd, std::string* frame, std::size_t limit = kMaxFrame);
// False when the browser is gone.
bool WriteFrame(int fd, std::string_view message);

}  // namespace nativehost
