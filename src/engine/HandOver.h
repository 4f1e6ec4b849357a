// The arithmetic of handing work over between the connections of a
// download, apart from the sockets: which range gives up its upper part to a
// connection that has finished its own, and where it is cut; and the list of
// finished ranges the download keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/PieceScheduler.h"
#include "engine/RangeSplit.h"

namespace engine {

// Ranges with less left than this are never cut: a new request costs a
// round trip (and a handshake on a new connection) before its first byte.
inline constexpr std::int64_t kHandOverMinimum = 256 * 1024;
// A range is cut only when its connection alone would need at least this
// long for what it has left; below it the taker's new request would not pay.
inline constexpr double kHandOverSeconds = 0.5;
// A request without its answer's first byte for this long has most likely
// lost its handshake or request on a busy link (the first retry waits a
// second): what its connection has not written goes to an idle warm one.
inline constexpr double kUnansweredSeconds = 1.0;
// How often finished connections look again for a range to share while
// others still receive: a range can turn slow after they finished.
inline constexpr int kHandOverCheckMilliseconds = 250;

// What a connection still has to do, as the hand-over sees it.
struct RangeLoad {
    std::int64_t next = 0;  // the next byte it writes
    std::int64_t end = 0;   // one past its last
    double bytesPerSecond = 0.0;  // 0: not measured yet (nothing received)
    bool cuttable = false;        // receiving its body now
    // The first byte its connection has not asked for (it walks its range
    // in pieces): only what lies beyond can be taken. Below next: next.
    std::int64_t asked = 0;
    // Another connection that could take a piece now or soon: under way or
    // idle, not turned away.
    bool available = false;
};

struct HandOverCut {
    std::size_t owner = 0;  // the index of the range that gives up its upper part
    std::int64_t at = 0;    // its new end, the start of the taken part
};

// The range that would take its own connection longest to finish, among
// those with at least minimum bytes not yet asked for and seconds of that
// connection's work left. It is cut so that both connections would end
// together at their speeds (takerBytesPerSecond 0: in the middle), the owner
// keeping between a twentieth and nineteen twentieths of what is left and
// everything it has asked for. The taker takes no more than an even share
// of all the unasked bytes among itself and the available connections not
// far slower than it, nor less than seconds of its own speed: the last
// bytes spread over the fast connections instead of waiting in one long
// piece. A taker that has to open a new connection (not warm) takes only
// minimum bytes while others share them: its handshake and slow start make
// it the slowest for its first bytes. Nothing when no range qualifies.
// A taker that still receives takerInFlight bytes of its own chooses now
// what it will take once they are in, so that it can ask for it before:
// every range is judged where it will stand then, at its speed; with an
// unknown speed of its own it cannot tell when that is, and takes nothing.
std::optional<HandOverCut> ChooseHandOver(std::span<const RangeLoad> loads, double takerBytesPerSecond,
                                          std::int64_t minimum, double seconds, bool takerWarm = true,
                                          std::int64_t takerInFlight = 0);

// How much of the first of the ranges the server turned away (sorted) a
// connection that is free takes: an even share of all their bytes among the
// connections that work, but never less than minimum, nor more than that
// range. Taken whole, one range each, the last of them would be walked by a
// few connections in one long piece each while the others stand idle. A
// taker that has to open a new connection (not warm) takes only minimum
// while others work: its handshake and slow start make it the slowest.
std::int64_t OrphanPieceSize(std::span<const ByteRange> orphans, int working, std::int64_t minimum,
                             bool takerWarm = true);

// Adds [start, end) to sorted, non-overlapping ranges, joining neighbours.
void AddFinishedRange(std::vector<ByteRange>& ranges, ByteRange range);

}  // namespace engine
