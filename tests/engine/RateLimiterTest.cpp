#include "engine/RateLimiter.h"

#include <gtest/gtest.h>

namespace {

using engine::RateLimiter;
using namespace std::chrono_literals;

TEST(RateLimiter, TheBudgetFillsAtTheRateAndHoldsAFifthOfASecond) {
    const RateLimiter::Clock::time_point t0{};
    RateLimiter limiter;
    EXPECT_FALSE(limiter.Limited());
    EXPECT_GT(limiter.Allowance(t0), std::int64_t{1} << 40);

    limiter.SetRate(10000, t0);
    EXPECT_EQ(limiter.Allowance(t0), 2000);  // a fifth of a second to begin with
    limiter.Take(2000);
    EXPECT_EQ(limiter.Allowance(t0), 0);
    EXPECT_EQ(limiter.Allowance(t0 + 100ms), 1000);
    // Waiting long gives no more than the cap.
    EXPECT_EQ(limiter.Allowance(t0 + 10s), 2000);
    // Taking more than allowed is repaid before anything more is allowed.
    limiter.Take(5000);
    EXPECT_EQ(limiter.Allowance(t0 + 10s + 200ms), 0);
    EXPECT_EQ(limiter.Allowance(t0 + 10s + 400ms), 1000);

    limiter.SetRate(0, t0);
    EXPECT_FALSE(limiter.Limited());
}

}  // namespace
