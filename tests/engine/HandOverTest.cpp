// The arithmetic of the hand-over: which range is cut and where, and the
// list of finished ranges.
#include "engine/HandOver.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// The cut a case expects: none, or the owner's range cut at at.
void ExpectCut(const std::optional<HandOverCut>& cut, std::optional<std::size_t> owner, std::int64_t at) {
    // Both must hold a value or neither, or the reads below would go wrong. An ASSERT in a helper
    // leaves only the helper, so the caller's loop still goes on to the next case.
    ASSERT_EQ(cut.has_value(), owner.has_value());
    if (!cut) return;
    EXPECT_EQ(cut->owner, *owner);
    EXPECT_EQ(cut->at, at);
}

}  // namespace

// The owner is the receiving range with the most seconds left: 500 bytes at 10 a second take 50
// seconds and go before 1000 at 100. The cut divides what is left by speed, so with 1100 bytes an
// owner at 100 keeps 100 and a taker at 1000 gets the rest. A taker of speed 0 is unknown and gets
// half.
TEST(HandOver, TheRangeThatWouldEndLastIsCutSoThatBothConnectionsEndTogether) {
    const struct {
        const char* name;
        // A load reads as next byte, end, speed and whether it is receiving. The fifth value,
        // where given, is the first byte its owner has not asked for; a cut never falls before it,
        // so 600 wins over the middle at 500.
        std::vector<RangeLoad> loads;
        double taker;
        // Compared with what can still be taken from the range, not with the piece: 100 bytes left
        // pass a minimum of 100, although the taker then gets only 50.
        std::int64_t minimum;
        // A range its own connection would end sooner than this is left alone: 1000 bytes at 600 a
        // second take under 2 seconds, at 400 they take 2.5 and are cut.
        double seconds;
        std::optional<std::size_t> owner;
        std::int64_t at;
        bool warm = true;
    } cases[] = {
        {"the longest to finish, not the largest", {{0, 1000, 100, true}, {1000, 1500, 10, true}}, 0, 10, 0, 1, 1250},
        {"an unknown taker takes half", {{90, 1000, 100, true}}, 0, 10, 0, 0, 545},
        {"a taker ten times as fast takes ten elevenths", {{0, 1100, 100, true}}, 1000, 10, 0, 0, 100},
        {"an owner keeps at least a twentieth", {{0, 1000, 1, true}}, 1e6, 10, 0, 0, 50},
        {"and at most nineteen twentieths", {{0, 1000, 1e6, true}}, 1, 10, 0, 0, 950},
        {"not receiving: never cut", {{0, 1000, 1, false}, {1000, 1100, 1, true}}, 0, 10, 0, 1, 1050},
        {"no speed yet: never cut", {{0, 1000, 0, true}}, 0, 10, 0, std::nullopt, 0},
        {"below the minimum", {{0, 99, 1, true}}, 0, 100, 0, std::nullopt, 0},
        {"exactly the minimum", {{0, 100, 1, true}}, 0, 100, 0, 0, 50},
        {"its own connection would end it soon", {{0, 1000, 600, true}}, 0, 10, 2.0, std::nullopt, 0},
        {"its own connection is slow", {{0, 1000, 400, true}}, 0, 10, 2.0, 0, 500},
        {"nothing left", {{100, 100, 1, true}}, 0, 0, 0, std::nullopt, 0},
        {"no ranges", {}, 0, 10, 0, std::nullopt, 0},
        {"only what its owner has not asked for", {{0, 1000, 100, true, 600}}, 0, 10, 0, 0, 600},
        {"too little unasked: the next range is cut", {{0, 1000, 1, true, 995}, {1000, 1500, 10, true}}, 0, 10, 0, 1,
         1250},
        {"the last unasked bytes spread over the fast connections",
         {{0, 1000, 1, true}, {1000, 1000, 100, false, 0, true}, {1000, 1000, 100, false, 0, true}}, 100, 10, 0, 0,
         666},
        {"a far slower connection is no help with them",
         {{0, 1000, 1, true}, {1000, 1000, 100, false, 0, true}, {1000, 1000, 10, false, 0, true}}, 100, 10, 0, 0, 500},
        {"yet a taken piece is at least seconds of the taker's work",
         {{0, 1000, 1, true}, {1000, 1000, 100, false, 0, true}, {1000, 1000, 100, false, 0, true},
          {1000, 1000, 100, false, 0, true}, {1000, 1000, 100, false, 0, true}},
         100, 10, 2.0, 0, 800},
        {"a taker on a new connection takes the minimum while others share them",
         {{0, 1000, 1, true}, {1000, 1000, 100, false, 0, true}, {1000, 1000, 100, false, 0, true}}, 100, 10, 0, 0, 990,
         false},
        {"...and all it can alone", {{0, 1000, 1, true}}, 100, 10, 0, 0, 50, false},
    };
    // With other fast connections about, the taker gets a share instead of nearly all: 334 of 1000
    // bytes, a third rounded up, puts the cut at 666. A share is not less than seconds times the
    // taker's speed, 2 x 100 = 200, hence the cut at 800.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectCut(ChooseHandOver(c.loads, c.taker, c.minimum, c.seconds, c.warm), c.owner, c.at);
    }
}

// The taker is free after inFlight divided by its speed, and the owner is moved on by that time
// first. With 1000 bytes in flight at 1000 a second, the owner goes from 0 to 100 and keeps an
// eleventh of the remaining 1000, rounded down to 90, so the cut is at 190.
TEST(HandOver, ATakerStillReceivingJudgesEveryRangeWhereItWillStandOnceItIsFree) {
    const struct {
        const char* name;
        std::vector<RangeLoad> loads;
        double taker;
        // With 0 the taker counts as idle. Otherwise its speed must be known, and a speed of 0
        // gives no cut instead of half.
        std::int64_t inFlight;
        double seconds;
        std::optional<std::size_t> owner;
        std::int64_t at;
    } cases[] = {
        {"free at once: as an idle taker", {{0, 1100, 100, true}}, 1000, 0, 0, 0, 100},
        {"free in a second: the owner has gone on by its second's bytes", {{0, 1100, 100, true}}, 1000, 1000, 0, 0, 190},
        {"the owner would be done by then", {{0, 1000, 100, true}}, 100, 1000, 0, std::nullopt, 0},
        {"...or need less than seconds for the rest", {{0, 1000, 400, true}}, 400, 400, 2.0, std::nullopt, 0},
        {"a taker of unknown speed cannot tell when it is free", {{0, 1000, 100, true}}, 0, 10, 0, std::nullopt, 0},
        {"only what the owner has not asked for", {{0, 1000, 100, true, 800}}, 100, 100, 0, 0, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectCut(ChooseHandOver(c.loads, c.taker, 10, c.seconds, true, c.inFlight), c.owner, c.at);
    }
}

// A piece is the sum of all orphans divided by the working connections, raised to the minimum and
// then limited to the first range. So 400 bytes for 2 would be 200, but the first range holds only
// 100, and a first range of 30 wins even over a minimum of 80.
TEST(HandOver, TurnedAwayBytesAreTakenInEvenSharesOfAllOfThem) {
    const struct {
        const char* name;
        std::vector<ByteRange> orphans;
        // Rounding up matters here: 100 bytes for 3 give 34, where 33 would leave one byte over. A
        // count of 0 is taken as 1, so nothing is divided by zero.
        int working;
        std::int64_t minimum;
        std::int64_t size;
        bool warm = true;
    } cases[] = {
        {"more than a share left: the first range whole", {{0, 100}, {100, 200}, {200, 300}, {300, 400}}, 2, 10, 100},
        {"the last ones in even shares among those that work", {{0, 100}, {100, 200}}, 4, 10, 50},
        {"a share rounds up, so that no byte is left over", {{0, 100}}, 3, 1, 34},
        {"never less than the minimum", {{0, 100}, {100, 200}}, 4, 80, 80},
        {"...nor more than the first range", {{0, 30}, {100, 200}}, 1, 80, 30},
        {"one that works takes all it can", {{0, 100}}, 1, 10, 100},
        {"none counted: as if one", {{0, 100}}, 0, 10, 100},
        {"nothing turned away", {}, 4, 10, 0},
        {"a taker on a new connection takes the minimum while others work", {{0, 100}, {100, 200}}, 2, 10, 10, false},
        {"...and all it can alone", {{0, 100}}, 1, 10, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrphanPieceSize(c.orphans, c.working, c.minimum, c.warm), c.size);
    }
}

// The end of a range is the first byte after it, so 10-20 and 20-30 touch and become 10-30. A
// range that fills a gap joins both neighbours into one, and an empty one leaves the list as it
// was.
TEST(HandOver, FinishedRangesStayInOrderAndTouchingOnesJoin) {
    const struct {
        const char* name;
        std::vector<ByteRange> before;
        ByteRange added;
        std::vector<ByteRange> after;
    } cases[] = {
        {"first", {}, {10, 20}, {{10, 20}}},
        {"apart, before", {{30, 40}}, {10, 20}, {{10, 20}, {30, 40}}},
        {"apart, after", {{10, 20}}, {30, 40}, {{10, 20}, {30, 40}}},
        {"touching the one before", {{10, 20}}, {20, 30}, {{10, 30}}},
        {"touching the one after", {{20, 30}}, {10, 20}, {{10, 30}}},
        {"filling a gap", {{0, 10}, {20, 30}}, {10, 20}, {{0, 30}}},
        {"empty", {{0, 10}}, {15, 15}, {{0, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // AddFinishedRange changes the list it is given, and the cases are const, so it works on a
        // copy.
        std::vector<ByteRange> ranges = c.before;
        AddFinishedRange(ranges, c.added);
        // Must stop the test on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(ranges.size(), c.after.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].start, c.after[i].start);
            EXPECT_EQ(ranges[i].end, c.after[i].end);
        }
    }
}
