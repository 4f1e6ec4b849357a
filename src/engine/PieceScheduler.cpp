#include "engine/PieceScheduler.h"

#include <algorithm>
#include <limits>

namespace engine {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

// Seconds the share needs for what it has left, asked or not.
double SecondsLeft(const PieceShare& s) {
    const double bytes = static_cast<double>(s.end - s.next + s.inFlight);
    if (bytes <= 0) return 0.0;
    return s.bytesPerSecond > 0 ? bytes / s.bytesPerSecond : kForever;
}

}  // namespace

std::int64_t PieceSize(double bytesPerSecond, const PieceBounds& bounds) {
    if (bytesPerSecond <= 0) return std::clamp(bounds.unknownSpeed, bounds.minimum, bounds.maximum);
    const double wanted = bytesPerSecond * bounds.seconds;
    if (wanted >= static_cast<double>(bounds.maximum)) return bounds.maximum;
    return std::max(bounds.minimum, static_cast<std::int64_t>(wanted));
}

std::optional<PieceRequest> NextPiece(const std::vector<PieceShare>& shares, std::size_t taker,
                                      const PieceBounds& bounds) {
    if (taker >= shares.size()) return std::nullopt;
    const PieceShare& own = shares[taker];
    const std::int64_t size = PieceSize(own.bytesPerSecond, bounds);
    // Its own share first, from where it stands.
    if (own.next < own.end) return PieceRequest{taker, own.next, std::min(own.end, own.next + size), false};

    // Then the unasked end of the share that would finish last: its owner
    // goes on with its front undisturbed, and no response is cut.
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        if (i == taker || shares[i].next >= shares[i].end) continue;
        if (!last || SecondsLeft(shares[i]) > SecondsLeft(shares[*last])) last = i;
    }
    if (last) {
        const PieceShare& from = shares[*last];
        // Only what the owner would not have reached by the time the taker
        // is done with it.
        const std::int64_t unasked = from.end - from.next;
        const std::int64_t take = std::min(size, from.bytesPerSecond > 0 && own.bytesPerSecond > 0
                                                     ? static_cast<std::int64_t>(static_cast<double>(unasked) *
                                                                                 own.bytesPerSecond /
                                                                                 (own.bytesPerSecond + from.bytesPerSecond))
                                                     : unasked);
        if (take > 0) return PieceRequest{*last, from.end - take, from.end, false};
    }

    // The end game: nothing is left unasked. A piece in flight that its
    // connection would finish much later than this idle one could is asked
    // again; the first to finish it wins.
    std::int64_t left = 0;
    std::int64_t idle = 1;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        left += shares[i].inFlight;
        if (i != taker && shares[i].idle) ++idle;
    }
    // Few bytes left: asking some twice costs little.
    const bool fewLeft = left <= idle * size;
    std::optional<std::size_t> slowest;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const PieceShare& s = shares[i];
        if (i == taker || s.inFlight <= 0 || s.duplicated || s.inFlight > size) continue;
        const double theirs = SecondsLeft(s);
        const double ours = own.bytesPerSecond > 0 ? static_cast<double>(s.inFlight) / own.bytesPerSecond : kForever;
        // An unknown speed on both sides says nothing: no bytes twice on a
        // guess. Only a clear loss is worth them.
        if (!(ours < theirs) || theirs < 2.0 * ours || theirs < bounds.endGameSeconds) continue;
        // A far slower owner is not waited for: its piece would be the last.
        if (!fewLeft && s.bytesPerSecond * kFarSlower > own.bytesPerSecond) continue;
        if (!slowest || theirs > SecondsLeft(shares[*slowest])) slowest = i;
    }
    if (slowest) {
        const PieceShare& s = shares[*slowest];
        return PieceRequest{*slowest, s.next - s.inFlight, s.next, true};
    }
    return std::nullopt;
}

void ApplyPiece(std::vector<PieceShare>& shares, std::size_t taker, const PieceRequest& request) {
    PieceShare& own = shares[taker];
    if (request.duplicate) {
        shares[request.share].duplicated = true;
        own.inFlight = request.end - request.start;
        return;
    }
    if (request.share != taker) {
        shares[request.share].end = request.start;
        // The taken piece becomes the taker's share.
        own.next = request.start;
        own.end = request.end;
    }
    own.inFlight += request.end - own.next;
    own.next = request.end;
}

}  // namespace engine
