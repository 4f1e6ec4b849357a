/*
 * Decides how much work moves between connections and merges what is finished, as plain
 * calculations on half-open ranges without any state of its own. ChooseHandOver cuts a range that
 * still has an owner, OrphanPieceSize measures a piece of one that has none, and neither changes
 * its input: applying the result is left to the caller.
 */
#include "engine/HandOver.h"

#include <algorithm>

namespace engine {

std::optional<HandOverCut> ChooseHandOver(std::span<const RangeLoad> loads, double takerBytesPerSecond,
                                          std::int64_t minimum, double seconds, bool takerWarm,
                                          std::int64_t takerInFlight) {
    if (takerInFlight > 0 && takerBytesPerSecond <= 0.0) return std::nullopt;
    const double busy = takerInFlight > 0 ? static_cast<double>(takerInFlight) / takerBytesPerSecond : 0.0;
    // Where each owner will stand once the taker is free.
    std::vector<RangeLoad> later(loads.begin(), loads.end());
    for (RangeLoad& load : later) {
        if (!load.cuttable || busy <= 0.0) continue;
        // With 1,000,000 bytes in flight at 500,000 a second, busy is 2 seconds, and an owner at
        // 100,000 a second moves on by 200,000 bytes, at most to its end.
        const auto moved = static_cast<std::int64_t>(load.bytesPerSecond * busy);
        load.next = std::min(load.end, load.next + moved);
    }
    loads = later;
    const auto unaskedFrom = [](const RangeLoad& load) { return std::max(load.next, load.asked); };
    std::optional<std::size_t> best;
    double bestTime = 0.0;
    std::int64_t unasked = 0;
    // Starts at one for the taker itself.
    int sharers = 1;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const RangeLoad& load = loads[i];
        if (load.available && (takerBytesPerSecond <= 0.0 || load.bytesPerSecond * kFarSlower >= takerBytesPerSecond))
            ++sharers;
        const std::int64_t left = load.end - load.next;
        const std::int64_t free = load.end - unaskedFrom(load);
        // An owner that has not received yet has no speed to judge it by.
        if (!load.cuttable || free <= 0 || free < minimum || left <= 0 || load.bytesPerSecond <= 0.0) continue;
        // Counted before the time test, so ranges too quick to be cut still enlarge the even
        // share.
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
    // An owner at 1 MB/s facing a taker at 3 MB/s keeps a quarter.
    if (takerBytesPerSecond > 0.0) kept = owner.bytesPerSecond / (owner.bytesPerSecond + takerBytesPerSecond);
    kept = std::clamp(kept, 0.05, 0.95);
    // Both sides get at least one byte; the bounds are in order only while left is 2 or more,
    // which minimum has to ensure.
    std::int64_t at = owner.next + std::clamp<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(left) * kept),
                                                            1, left - 1);
    at = std::max(at, unaskedFrom(owner));
    if (sharers > 1) {
        const std::int64_t floor =
            std::max(minimum, static_cast<std::int64_t>(std::max(0.0, takerBytesPerSecond) * seconds));
        const std::int64_t share = takerWarm ? std::max(floor, (unasked + sharers - 1) / sharers) : minimum;
        // Only ever moves the cut up, so the share limits what is taken and never adds to it.
        at = std::max(at, owner.end - share);
    }
    return HandOverCut{*best, at};
}

std::int64_t OrphanPieceSize(std::span<const ByteRange> orphans, int working, std::int64_t minimum,
                             bool takerWarm) {
    if (orphans.empty()) return 0;
    const std::int64_t first = std::max<std::int64_t>(0, orphans.front().end - orphans.front().start);
    if (!takerWarm && working > 1) return std::min(first, minimum);
    std::int64_t all = 0;
    for (const ByteRange& orphan : orphans) all += std::max<std::int64_t>(0, orphan.end - orphan.start);
    // At least one, so that the division below holds when nothing works. Orphans of 1,000,000 and
    // 500,000 bytes with two working give a share of 750,000.
    const std::int64_t sharers = std::max(1, working);
    const std::int64_t share = std::max(minimum, (all + sharers - 1) / sharers);
    return std::min(first, share);
}

void AddFinishedRange(std::vector<ByteRange>& ranges, ByteRange range) {
    if (range.end <= range.start) return;
    auto at = std::lower_bound(ranges.begin(), ranges.end(), range,
                               [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    // Inserting can move the storage, so the iterator is taken anew.
    at = ranges.insert(at, range);
    // Join with the following ranges it touches, then with the one before.
    auto next = at + 1;
    // Touching counts as overlap: adding [10,20) to [0,10) and [20,30) first gives [10,30), then
    // [0,30).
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
