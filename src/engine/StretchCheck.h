// Whether bytes a server sends again are the bytes already on the disk: the
// one check for a file whose version nothing else vouches for (no ETag, no
// Last-Modified, a partial file another program left). It looks at a stretch
// at the end of what is written, at most 64 KiB, and compares piece by
// piece as the answer arrives, before anything is written over.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Files.h"

namespace engine {

inline constexpr std::int64_t kStretchBytes = 64 * 1024;

// The last stretch before written bytes from start: [offset, offset + length).
struct Stretch {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};
Stretch LastStretch(std::int64_t start, std::int64_t written);

class StretchCheck {
public:
    StretchCheck() = default;
    StretchCheck(platform::files::FileHandle file, Stretch stretch) : file_(file), next_(stretch.offset),
                                                                       left_(stretch.length) {}

    // Bytes still to compare.
    std::int64_t Left() const { return left_; }
    enum class Result { Same, Differs, Unreadable };
    // Compares the next bytes of the answer with the disk; returns how many
    // of bytes it took (at most Left()) in *taken.
    Result Compare(std::string_view bytes, std::size_t* taken);

private:
    platform::files::FileHandle file_ = 0;
    std::int64_t next_ = 0;
    std::int64_t left_ = 0;
};

}  // namespace engine
