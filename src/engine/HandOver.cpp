#include "engine/HandOver.h"

#include <algorithm>

namespace engine {

std::optional<HandOverCut> ChooseHandOver(std::span<const RangeLoad> loads, double takerBytesPerSecond,
                                          std::int64_t minimum, double seconds, bool takerWarm) {
    const auto unaskedFrom = [](const RangeLoad& load) { return std::max(load.next, load.asked); };
    std::optional<std::size_t> best;
    double bestTime = 0.0;
    std::int64_t unasked = 0;
    int sharers = 1;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const RangeLoad& load = loads[i];
        if (load.available && (takerBytesPerSecond <= 0.0 || load.bytesPerSecond * kFarSlower >= takerBytesPerSecond))
            ++sharers;
        const std::int64_t left = load.end - load.next;
        const std::int64_t free = load.end - unaskedFrom(load);
        // An owner that has not received yet has no speed to judge it by.
        if (!load.cuttable || free <= 0 || free < minimum || left <= 0 || load.bytesPerSecond <= 0.0) continue;
        unasked += free;
        const double time = static_cast<double>(left) / load.bytesPerSecond;
        if (time < seconds || (best && time <= bestTime)) continue;
        best = i;
        bestTime = time;
    }
    if (!best) return std::nullopt;
    const RangeLoad& owner = loads[*best];
    const std::int64_t left = owner.end - owner.next;
    double kept = 0.5;
    if (takerBytesPerSecond > 0.0) kept = owner.bytesPerSecond / (owner.bytesPerSecond + takerBytesPerSecond);
    kept = std::clamp(kept, 0.05, 0.95);
    std::int64_t at = owner.next + std::clamp<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(left) * kept),
                                                            1, left - 1);
    at = std::max(at, unaskedFrom(owner));
    if (sharers > 1) {
        const std::int64_t floor =
            std::max(minimum, static_cast<std::int64_t>(std::max(0.0, takerBytesPerSecond) * seconds));
        const std::int64_t share = takerWarm ? std::max(floor, (unasked + sharers - 1) / sharers) : minimum;
        at = std::max(at, owner.end - share);
    }
    return HandOverCut{*best, at};
}

void AddFinishedRange(std::vector<ByteRange>& ranges, ByteRange range) {
    if (range.end <= range.start) return;
    auto at = std::lower_bound(ranges.begin(), ranges.end(), range,
                               [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    at = ranges.insert(at, range);
    // Join with the following ranges it touches, then with the one before.
    auto next = at + 1;
    while (next != ranges.end() && next->start <= at->end) {
        at->end = std::max(at->end, next->end);
        next = ranges.erase(next);
    }
    if (at != ranges.begin() && (at - 1)->end >= at->start) {
        (at - 1)->end = std::max((at - 1)->end, at->end);
        ranges.erase(at);
    }
}

}  // namespace engine
