#include "engine/PieceScheduler.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

PieceShare Share(std::int64_t next, std::int64_t end, std::int64_t inFlight, double speed, bool duplicated = false) {
    PieceShare s;
    s.next = next;
    s.end = end;
    s.inFlight = inFlight;
    s.bytesPerSecond = speed;
    s.duplicated = duplicated;
    return s;
}

// A connection done with its work, waiting for more.
PieceShare Idle() {
    PieceShare s;
    s.idle = true;
    return s;
}

}  // namespace

TEST(PieceScheduler, APieceIsAboutTwoSecondsOfItsConnectionWithinBounds) {
    struct Case {
        double speed;
        std::int64_t size;
    } cases[] = {
        {0, 1 * MiB},                  // unknown: a middling guess
        {10 * KiB, 256 * KiB},         // slow: not a request per round trip
        {4 * MiB, 8 * MiB},            // 2 s of it
        {1000.0 * MiB, 64 * MiB},      // loopback: few requests, bounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(PieceSize(c.speed), c.size);
    }
}

TEST(PieceScheduler, TheNextRequest) {
    const double fast = 8.0 * MiB, slow = 1.0 * MiB;
    struct Case {
        const char* name;
        std::vector<PieceShare> shares;
        std::size_t taker;
        std::optional<PieceRequest> expected;
    } cases[] = {
        {"its own share, from where it stands", {Share(0, 100 * MiB, 0, fast), Share(100 * MiB, 200 * MiB, 0, fast)}, 1,
         PieceRequest{1, 100 * MiB, 116 * MiB, false}},
        {"never past the share's end", {Share(99 * MiB, 100 * MiB, 0, fast)}, 0, PieceRequest{0, 99 * MiB, 100 * MiB, false}},
        {"never past the file's last byte", {Share(1000, 1003, 0, 0)}, 0, PieceRequest{0, 1000, 1003, false}},
        {"walked: the unasked end of the share that would end last, shared by speed",
         {Share(40 * MiB, 40 * MiB, 0, fast), Share(50 * MiB, 90 * MiB, 2 * MiB, fast),
          Share(100 * MiB, 130 * MiB, 2 * MiB, slow)},
         0, PieceRequest{2, 130 * MiB - 16 * MiB, 130 * MiB, false}},
        {"a taker takes no more than the owner would not reach",
         {Share(10 * MiB, 10 * MiB, 0, slow), Share(20 * MiB, 24 * MiB, 1 * MiB, fast)}, 0,
         PieceRequest{1, 24 * MiB - (4 * MiB) / 9, 24 * MiB, false}},
        {"an owner of unknown speed gives a whole piece", {Share(0, 0, 0, fast), Share(10 * MiB, 40 * MiB, 0, 0)}, 0,
         PieceRequest{1, 40 * MiB - 16 * MiB, 40 * MiB, false}},
        {"end game: the slowest piece in flight again on an idle connection",
         {Share(10 * MiB, 10 * MiB, 0, fast), Share(20 * MiB, 20 * MiB, 1 * MiB, fast),
          Share(30 * MiB, 30 * MiB, 2 * MiB, slow)},
         0, PieceRequest{2, 28 * MiB, 30 * MiB, true}},
        {"end game: not when this connection would be no sooner",
         {Share(10 * MiB, 10 * MiB, 0, slow), Share(30 * MiB, 30 * MiB, 1 * MiB, fast)}, 0, std::nullopt},
        {"end game: a piece is asked twice at most",
         {Share(10 * MiB, 10 * MiB, 0, fast), Share(30 * MiB, 30 * MiB, 2 * MiB, slow, true)}, 0, std::nullopt},
        {"end game: a stalled connection's piece", {Share(0, 0, 0, fast), Share(30 * MiB, 30 * MiB, 2 * MiB, 0)}, 0,
         PieceRequest{1, 28 * MiB, 30 * MiB, true}},
        {"no bytes twice on a guess", {Share(0, 0, 0, 0), Share(30 * MiB, 30 * MiB, 2 * MiB, 0)}, 0, std::nullopt},
        {"everything asked and nothing in flight", {Share(0, 0, 0, fast), Share(5, 5, 0, fast)}, 0, std::nullopt},
        {"end game: an owner not far slower waits while much is in flight elsewhere",
         {Share(0, 0, 0, fast), Share(30 * MiB, 30 * MiB, 2 * MiB, 3.0 * MiB), Share(80 * MiB, 80 * MiB, 40 * MiB, fast)},
         0, std::nullopt},
        {"end game: ...but not once the idle connections could fetch all that is in flight",
         {Share(0, 0, 0, fast), Share(30 * MiB, 30 * MiB, 2 * MiB, 3.0 * MiB), Share(80 * MiB, 80 * MiB, 40 * MiB, fast),
          Idle(), Idle()},
         0, PieceRequest{1, 28 * MiB, 30 * MiB, true}},
        {"end game: a far slower owner is not waited for, however much is in flight",
         {Share(0, 0, 0, fast), Share(30 * MiB, 30 * MiB, 1 * MiB, 400.0 * KiB),
          Share(80 * MiB, 80 * MiB, 40 * MiB, fast)},
         0, PieceRequest{1, 29 * MiB, 30 * MiB, true}},
        {"end game: not for less than half a second of its owner's",
         {Share(0, 0, 0, fast), Share(30 * MiB, 30 * MiB, 256 * KiB, 1.0 * MiB)}, 0, std::nullopt},
        {"end game: not for less than twice this connection's time",
         {Share(0, 0, 0, fast), Share(30 * MiB, 30 * MiB, 4 * MiB, 5.0 * MiB), Idle()}, 0, std::nullopt},
        {"end game: no more asked twice than a piece of this connection's",
         {Share(0, 0, 0, fast), Share(40 * MiB, 40 * MiB, 20 * MiB, 0)}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PieceRequest> got = NextPiece(c.shares, c.taker);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->share, c.expected->share);
        EXPECT_EQ(got->start, c.expected->start);
        EXPECT_EQ(got->end, c.expected->end);
        EXPECT_EQ(got->duplicate, c.expected->duplicate);
    }
}

TEST(PieceScheduler, WalkingEveryShareAsksEachByteOnceOutsideTheEndGame) {
    // Three connections of uneven speeds walk a file; the pieces they ask,
    // bar duplicates, tile it exactly.
    const std::int64_t size = 300 * MiB + 7;
    std::vector<PieceShare> shares = {Share(0, 100 * MiB, 0, 1.0 * MiB), Share(100 * MiB, 200 * MiB, 0, 8.0 * MiB),
                                      Share(200 * MiB, size, 0, 4.0 * MiB)};
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    for (int round = 0; round < 10000; ++round) {
        bool any = false;
        for (std::size_t i = 0; i < shares.size(); ++i) {
            shares[i].inFlight = 0;  // each answered in full before its next
            const auto request = NextPiece(shares, i);
            if (!request || request->duplicate) continue;
            asked.emplace_back(request->start, request->end);
            ApplyPiece(shares, i, *request);
            any = true;
        }
        if (!any) break;
    }
    std::sort(asked.begin(), asked.end());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().first, 0);
    for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i].first, asked[i - 1].second) << i;
    EXPECT_EQ(asked.back().second, size);
}
