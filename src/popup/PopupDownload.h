// What the popup reads of the download it shows (and never changes): the
// file's name and whole size, and each connection's range and progress.
#pragma once

#include <cstdint>
#include <string>

namespace popup {

struct ConnectionSpan {
    std::int64_t BitesRangeStart = 0;
    std::int64_t BitesRangeEnd = 0;  // one past the range; the file size for a whole-file connection
    std::int32_t Percentage = 0;     // of its own range
};

class PopupDownload {
public:
    virtual ~PopupDownload() = default;
    virtual std::string FileName() const = 0;
    virtual std::string FileSize() const = 0;  // decimal text
    // The spans the map draws, in order: a connection's range, or a range
    // finished by a connection that has gone on to another (then all done).
    virtual int ConnectionCount() const = 0;
    virtual ConnectionSpan Connection(int n) const = 0;  // 1-based
};

// The whole size from its text; 0 (the map then stays empty) for text that is
// not a whole decimal number.
std::int64_t ParseFileSize(const std::string& text);

}  // namespace popup
