// The choices of a download that walks its shares in bounded pieces, made
// from numbers alone: how large a connection's next piece is, which bytes it
// asks for next (its own share first, then the unasked end of the share that
// would finish last, then, in the end game, the piece in flight that would
// finish last, asked again), and who wins a piece asked twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

// One connection's share as it stands.
struct PieceShare {
    std::int64_t next = 0;        // first byte of the share not asked for yet
    std::int64_t end = 0;         // one past the share's last byte
    std::int64_t inFlight = 0;    // bytes asked for before next and not received yet
    double bytesPerSecond = 0.0;  // measured on its connection; 0 while unknown
    bool duplicated = false;      // its piece in flight is already asked for again
    bool idle = false;            // done with all it asked for, free to take more
};

struct PieceBounds {
    double seconds = 2.0;                       // a piece is about this long at the connection's speed
    std::int64_t minimum = 256 * 1024;          // ...but never smaller (one request a round trip is too many)
    std::int64_t maximum = 64 * 1024 * 1024;    // ...nor larger (a share is shared in pieces of at most this)
    std::int64_t unknownSpeed = 1024 * 1024;    // before a speed is measured
    double endGameSeconds = 0.5;                // bytes are asked twice only when their owner needs this long
};

// A connection this many times slower than another is no help with the
// last bytes: they are not spread over it, and the end game does not wait
// for it.
inline constexpr double kFarSlower = 4.0;

// The size of a connection's next piece.
std::int64_t PieceSize(double bytesPerSecond, const PieceBounds& bounds = {});

struct PieceRequest {
    std::size_t share = 0;   // whose share the bytes are
    std::int64_t start = 0;  // [start, end): never past the share's end
    std::int64_t end = 0;
    bool duplicate = false;  // the same bytes are in flight on another connection
};

// The next request for the connection of share taker (whose own request,
// if any, has been answered in full, so that it counts as idle): nullopt
// when nothing is worth asking. In the end game a piece in flight is asked
// again when its owner would need at least twice this connection's time for
// it, and the end game's seconds, the piece is no larger than this
// connection's own, and either the owner is far slower or all the bytes in
// flight are fewer than the idle connections could fetch in a piece each.
// A piece taken from another share moves that share's end down to the
// piece's start; a duplicate marks the share duplicated (the caller applies
// both).
std::optional<PieceRequest> NextPiece(const std::vector<PieceShare>& shares, std::size_t taker,
                                      const PieceBounds& bounds = {});

// Applies a request that NextPiece chose: the bytes asked are no longer
// unasked, and a share they were taken from ends where they begin.
void ApplyPiece(std::vector<PieceShare>& shares, std::size_t taker, const PieceRequest& request);

}  // namespace engine
