// The end game of a download in ranges: once nothing is left to hand over,
// the last bytes of a connection that would finish much later are asked
// again on an idle one (when it is far slower, or what is left is less than
// the idle connections could fetch). Both write the same bytes at the same offsets; the first to finish
// wins, and the other is closed, its range ending where the winner's began,
// so the counts, the finished ranges and the control file stay those of one
// copy.
#include <algorithm>

#include "engine/ClsMultiConnection.h"
#include "engine/HandOver.h"
#include "engine/PieceScheduler.h"

namespace engine {

const ClsMultiConnection::Duplicate* ClsMultiConnection::DuplicateOf(const CDownload* c) const {
    for (const Duplicate& d : duplicates_) {
        if (d.shadow == c || d.owner == c) return &d;
    }
    return nullptr;
}

bool ClsMultiConnection::IsShadow(const CDownload* c) const {
    const Duplicate* d = DuplicateOf(c);
    return d && d->shadow == c;
}

bool ClsMultiConnection::EndGame(CDownload& taker) {
    // Only on a warm connection: a new one's handshake and slow start would
    // mostly lose the race, and cost the server a connection.
    if (!options_.endGame || DuplicateOf(&taker) || !taker.KeptAlive()) return false;
    const double speed = taker.BytesPerSecond();
    if (speed <= 0.0) return false;
    std::vector<PieceShare> shares;
    shares.reserve(collDownload_.size());
    std::size_t takerIndex = 0;
    for (std::size_t i = 0; i < collDownload_.size(); ++i) {
        const CDownload& c = *collDownload_[i];
        PieceShare share;
        if (&c == &taker) takerIndex = i;
        if (IsUnderWay(c.State())) {
            // Nothing is left unasked that is worth a request: every byte
            // left is in flight, as the scheduler sees it.
            share.end = share.next = c.BitesRangeEnd();
            share.inFlight = std::max<std::int64_t>(0, share.end - c.FilePos());
            share.bytesPerSecond = c.BytesPerSecond();
            // One that has not received yet has no speed to be judged by.
            share.duplicated = DuplicateOf(&c) != nullptr || c.State() != StateDownloading || !c.HeaderDone() ||
                               share.bytesPerSecond <= 0.0;
            // Its average still counts a good start that a late loss ended.
            if (const double recent = c.RecentBytesPerSecond(); recent >= 0.0)
                share.bytesPerSecond = std::min(share.bytesPerSecond, recent);
        } else {
            share.idle = Idle(c);
        }
        if (&c == &taker) share.bytesPerSecond = speed;
        shares.push_back(share);
    }
    const std::optional<PieceRequest> ask = NextPiece(shares, takerIndex, options_.pieces);
    if (!ask || !ask->duplicate) return false;
    CDownload& owner = *collDownload_[ask->share];
    const std::int64_t from = owner.FilePos();
    const std::int64_t end = owner.BitesRangeEnd();
    if (end <= from) return false;
    duplicates_.push_back({&taker, &owner, from, {taker.RangeFirst(), taker.BitesRangeEnd()}});
    ++endGames_;
    taker.TakeRange(from, end);
    return true;
}

void ClsMultiConnection::SettleDuplicate(const CDownload& winner) {
    const auto it = std::find_if(duplicates_.begin(), duplicates_.end(),
                                 [&](const Duplicate& d) { return d.shadow == &winner || d.owner == &winner; });
    if (it == duplicates_.end()) return;
    const Duplicate d = *it;
    duplicates_.erase(it);
    if (&winner == d.shadow) {
        // The shadow's bytes are the range's from there on.
        AddFinished(d.before);
        d.owner->EndAt(d.from);
        // It raises no Finished: bytes it reserved ahead go to the next taker.
        GiveBackReserved(d.owner);
    } else {
        d.shadow->EndAt(d.shadow->RangeFirst());
        d.shadow->Restore(d.before.start, d.before.end, d.before.end - d.before.start);
    }
}

void ClsMultiConnection::EndShadows() {
    while (!duplicates_.empty()) SettleDuplicate(*duplicates_.front().owner);
}

}  // namespace engine
