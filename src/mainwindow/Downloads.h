// The main window's downloads, keyed by download key, in order of creation.
// The collection owns them: removing an entry releases the download.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mainwindow/DownloadEntry.h"

namespace mainwindow {

class Downloads {
public:
    // False (and the download is released) when the key is already taken.
    bool Add(const std::string& key, std::unique_ptr<DownloadEntry> download);
    DownloadEntry* Find(const std::string& key) const;  // nullptr when absent
    bool Contains(const std::string& key) const { return Find(key) != nullptr; }
    bool Remove(const std::string& key);
    std::size_t Count() const { return order_.size(); }

    // In order of creation.
    const std::string& KeyAt(std::size_t position) const { return order_.at(position).first; }
    DownloadEntry& At(std::size_t position) const { return *order_.at(position).second; }

private:
    std::vector<std::pair<std::string, std::unique_ptr<DownloadEntry>>> order_;
    std::unordered_map<std::string, DownloadEntry*> byKey_;
};

}  // namespace mainwindow
