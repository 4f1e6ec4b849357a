// The one progress line of parvelio-get: the texts a download row shows
// (state word, percentage, speed, time remaining, size), from one poll.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

struct DownloadFigures {
    int state = 0;
    int percentage = 0;
    std::int64_t bytesPerSecond = 0;  // bytes since the previous poll, one second ago
    std::int64_t received = 0;
    std::int64_t totalSize = 0;       // 0 when the server gave no size
    std::int64_t serverWaitSeconds = 0;  // the wait the server asked for before the next try; 0: none
};

class StatusLine {
public:
    // The line for this poll. Like the row, a poll without data keeps the
    // time remaining it showed last.
    std::string Compose(const DownloadFigures& figures);

private:
    std::string timeRemaining_;
};

}  // namespace cli
