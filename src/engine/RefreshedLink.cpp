#include "engine/RefreshedLink.h"

#include <algorithm>

namespace engine {

RefreshedLinkCheck RefreshedLinkCheckFor(const ControlRecord& record) {
    if (!record.etag.empty() || !record.lastModified.empty()) return RefreshedLinkCheck::Validators;
    // The ranges that will ask again are those still missing bytes; one of
    // them must hold bytes to compare.
    const bool comparable = std::any_of(record.ranges.begin(), record.ranges.end(), [](const ControlRange& r) {
        return r.written > 0 && r.written < r.end - r.start;
    });
    return comparable ? RefreshedLinkCheck::Stretch : RefreshedLinkCheck::StartOver;
}

}  // namespace engine
