/*
 * Picks the tail of what is written and compares it with an answer that arrives in pieces. The
 * file position and the count left carry over between calls, so the pieces must come in order and
 * without gaps.
 */
#include "engine/StretchCheck.h"

#include <algorithm>
#include <cstring>

namespace engine {

// 100000 bytes written from 0 give offset 34464 and length 65536.
Stretch LastStretch(std::int64_t start, std::int64_t written) {
    const std::int64_t length = std::clamp<std::int64_t>(written, 0, kStretchBytes);
    return {start + written - length, length};
}

StretchCheck::Result StretchCheck::Compare(std::string_view bytes, std::size_t* taken) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(bytes.size())));
    *taken = 0;
    char disk[16384];
    while (*taken < count) {
        const std::size_t piece = std::min(sizeof disk, count - *taken);
        const long got = platform::files::ReadAt(file_, disk, piece, next_);
        if (got < 0) return Result::Unreadable;
        // A file shorter than the stretch has lost bytes: not the same.
        if (static_cast<std::size_t>(got) < piece || std::memcmp(disk, bytes.data() + *taken, piece) != 0)
            return Result::Differs;
        *taken += piece;
        // Moved on only after a match, so *taken never counts a chunk that differed.
        next_ += static_cast<std::int64_t>(piece);
        left_ -= static_cast<std::int64_t>(piece);
    }
    return Result::Same;
}

}  // namespace engine
