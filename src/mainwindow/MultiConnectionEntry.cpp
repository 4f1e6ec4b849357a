#include "mainwindow/MultiConnectionEntry.h"

#include <algorithm>
#include <limits>

namespace mainwindow {

namespace {

std::int32_t Clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

MultiConnectionEntry::MultiConnectionEntry() : multi_(std::make_unique<engine::ClsMultiConnection>()) {}
MultiConnectionEntry::~MultiConnectionEntry() = default;

void MultiConnectionEntry::SetNumOfConnections(std::int16_t count) { multi_->SetNumOfConnections(count); }
std::int16_t MultiConnectionEntry::NumOfConnections() const {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(multi_->NumOfConnections(), 0, 32767));
}

void MultiConnectionEntry::Download(const std::string& url, const std::string& destination) {
    // A start that throws (out of memory, no socket service) leaves the row in
    // "Error" at the next refresh instead of ending the program.
    try {
        multi_->Download(url, destination);
    } catch (...) {
        startFailed_ = true;
    }
}

int MultiConnectionEntry::State() const { return startFailed_ ? StateError : multi_->State(); }

std::int32_t MultiConnectionEntry::GetLastBufferSize() { return Clamp32(multi_->GetLastBufferSize()); }
std::int32_t MultiConnectionEntry::BitsDownload() const { return Clamp32(multi_->BitsDownload()); }

ConnectionFigures MultiConnectionEntry::Connection(int n) const {
    const auto& all = multi_->CollDownload();
    if (n < 1 || n > static_cast<int>(all.size())) return {};
    const engine::CDownload& c = *all[static_cast<std::size_t>(n - 1)];
    return {c.State(), c.Percentage(), Clamp32(c.BitsDownload()), Clamp32(c.FileSize())};
}

}  // namespace mainwindow
