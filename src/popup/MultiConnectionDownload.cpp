#include "popup/MultiConnectionDownload.h"

namespace popup {

namespace {

// A download of no announced size has no map while it runs; once complete,
// the bytes it received are the whole file, and all of it is done.
bool CompleteWithoutSize(const engine::ClsMultiConnection& d) {
    return d.TotalSize() == 0 && d.State() == engine::StateComplete && d.BitsDownload() > 0;
}

}  // namespace

std::string MultiConnectionDownload::FileSize() const {
    if (CompleteWithoutSize(download_)) return std::to_string(download_.BitsDownload());
    return download_.FileSize();
}

ConnectionSpan MultiConnectionDownload::Connection(int n) const {
    const auto& done = download_.DoneRanges();
    if (n >= 1 && n <= static_cast<int>(done.size())) {
        const engine::ByteRange& range = done[static_cast<std::size_t>(n - 1)];
        return {range.start, range.end, 100};
    }
    n -= static_cast<int>(done.size());
    const auto& connections = download_.CollDownload();
    if (n < 1 || n > static_cast<int>(connections.size())) return {};
    if (CompleteWithoutSize(download_)) return {0, download_.BitsDownload(), 100};
    const engine::CDownload& connection = *connections[static_cast<std::size_t>(n - 1)];
    std::int64_t start = connection.BitesRangeStart();
    const std::int64_t end = connection.BitesRangeEnd();
    // A resumed connection asks from where it stopped, but its count and its
    // percentage are those of its whole share, which ends where its range
    // ends: the map shows that share, or the bytes fetched before the pause
    // would look missing and the head would sit in the wrong cell.
    const std::int64_t share = connection.FileSize();
    if (start > 0 && share > 0 && end - share >= 0 && end - share < start) start = end - share;
    return {start, end, connection.Percentage()};
}

}  // namespace popup
