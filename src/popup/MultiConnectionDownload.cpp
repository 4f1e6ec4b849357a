#include "popup/MultiConnectionDownload.h"

namespace popup {

ConnectionSpan MultiConnectionDownload::Connection(int n) const {
    const auto& connections = download_.CollDownload();
    if (n < 1 || n > static_cast<int>(connections.size())) return {};
    const engine::CDownload& connection = *connections[static_cast<std::size_t>(n - 1)];
    return {connection.BitesRangeStart(), connection.BitesRangeEnd(), connection.Percentage()};
}

}  // namespace popup
