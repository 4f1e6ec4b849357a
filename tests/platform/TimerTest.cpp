/*
 * Checks that timers fire from the event loop, and only while they are enabled with a nonzero
 * interval. The tests run the loop until enough ticks have come, or for a fixed time to show that
 * none come. They also cover callbacks that destroy timers or run the loop themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/EventLoop.h"
#include "platform/Timer.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(TimerTest, RepeatsUntilDisabledAndNeverFiresInsideTheSetter) {
    int ticks = 0;
    Timer timer([&] { ++ticks; });
    EXPECT_FALSE(timer.Running());
    timer.SetInterval(10);
    EXPECT_FALSE(timer.Running());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Running());
    EXPECT_EQ(ticks, 0);
    ASSERT_TRUE(EventLoop::Instance().RunUntil([&] { return ticks >= 3; }, 5s));
    timer.SetEnabled(false);
    // Taken after disabling; the loop then runs for about four periods, in which the count must
    // not move.
    int after = ticks;
    EventLoop::Instance().RunUntil([] { return false; }, 40ms);
    EXPECT_EQ(ticks, after);
}

TEST(TimerTest, IntervalZeroIsIdle) {
    int ticks = 0;
    Timer timer([&] { ++ticks; });
    timer.SetEnabled(true);
    // Being enabled is not enough: a zero interval stops the timer instead of firing it on every
    // round.
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running());
    EventLoop::Instance().RunUntil([] { return false; }, 30ms);
    EXPECT_EQ(ticks, 0);
}

TEST(TimerTest, CallbackMayDestroyItsTimerAndAnother) {
    int firstTicks = 0, secondTicks = 0;
    auto second = std::make_unique<Timer>([&] { ++secondTicks; });
    auto first = std::make_unique<Timer>();
    first->SetCallback([&] {
        ++firstTicks;
        // The other timer goes first, while this callback is still running; resetting its own
        // timer is the last thing the callback does.
        second.reset();
        first.reset();
    });
    // Same period: both are due in the same round, and the second must not run once destroyed.
    first->SetInterval(5);
    second->SetInterval(5);
    first->SetEnabled(true);
    second->SetEnabled(true);
    ASSERT_TRUE(EventLoop::Instance().RunUntil([&] { return !first; }, 5s));
    EventLoop::Instance().RunUntil([] { return false; }, 30ms);
    EXPECT_EQ(firstTicks, 1);
    EXPECT_EQ(secondTicks, 0);  // due no earlier than the first, so destroyed before its turn
}

TEST(TimerTest, TwoPeriodsInterleave) {
    int fast = 0, slow = 0;
    Timer a([&] { ++fast; }), b([&] { ++slow; });
    a.SetInterval(5);
    b.SetInterval(50);
    a.SetEnabled(true);
    b.SetEnabled(true);
    ASSERT_TRUE(EventLoop::Instance().RunUntil([&] { return slow >= 2; }, 5s));
    // Ticks of the short period must not be held back by the long one, but the exact ratio depends
    // on machine load and is not checked.
    EXPECT_GE(fast, slow);
}

TEST(TimerTest, CallbackThatLetsTheLoopRunIsNotEnteredAgain) {
    int depth = 0, maxDepth = 0, calls = 0, otherTicks = 0, otherTicksInside = 0;
    Timer timer;
    timer.SetCallback([&] {
        ++calls;
        // A nested call would raise depth to 2, and maxDepth would keep that value after both
        // calls had returned.
        maxDepth = std::max(maxDepth, ++depth);
        if (calls == 1) {
            // Several periods pass while pending events run inside the callback.
            auto until = std::chrono::steady_clock::now() + 40ms;
            // Only ticks after this point count, so the check below proves that the other timer
            // fired from the nested loop.
            int before = otherTicks;
            while (std::chrono::steady_clock::now() < until) EventLoop::Instance().RunOnce(5ms);
            otherTicksInside = otherTicks - before;
        }
        --depth;
    });
    Timer other([&] { ++otherTicks; });
    other.SetInterval(5);
    timer.SetInterval(5);
    other.SetEnabled(true);
    timer.SetEnabled(true);
    ASSERT_TRUE(EventLoop::Instance().RunUntil([&] { return calls >= 3; }, 5s));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GE(otherTicksInside, 1);  // other timers keep running meanwhile
}
