#include "mainwindow/Downloads.h"

#include <algorithm>

namespace mainwindow {

bool Downloads::Add(const std::string& key, std::unique_ptr<DownloadEntry> download) {
    if (!download || byKey_.count(key) != 0) return false;
    byKey_.emplace(key, download.get());
    order_.emplace_back(key, std::move(download));
    return true;
}

DownloadEntry* Downloads::Find(const std::string& key) const {
    auto found = byKey_.find(key);
    return found == byKey_.end() ? nullptr : found->second;
}

bool Downloads::Remove(const std::string& key) {
    auto found = std::find_if(order_.begin(), order_.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == order_.end()) return false;
    byKey_.erase(key);
    // Taken out of the collection before it is released, so that nothing the
    // download does while it goes can find it half-destroyed.
    std::unique_ptr<DownloadEntry> leaving = std::move(found->second);
    order_.erase(found);
    leaving.reset();
    return true;
}

}  // namespace mainwindow
