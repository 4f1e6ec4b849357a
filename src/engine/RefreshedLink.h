// A download link that changed (a signed URL that expired, a token, another
// mirror) still names the same file: the partial file its control file
// records is continued from the new URL when the new answer is that file.
// What vouches for it depends on what the record holds.
#pragma once

#include "engine/ControlFile.h"

namespace engine {

enum class RefreshedLinkCheck {
    // A strong ETag or a Last-Modified: the ranges are asked with If-Range,
    // and an answer of another size or validator starts over.
    Validators,
    // Neither: each range with bytes on the disk asks the last stretch of
    // them again (at most 64 KiB) and compares it before writing.
    Stretch,
    // Nothing on the disk can vouch for it: start over from byte zero.
    StartOver,
};

RefreshedLinkCheck RefreshedLinkCheckFor(const ControlRecord& record);

}  // namespace engine
