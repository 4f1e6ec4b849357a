/*
 * Allowance refills the budget from the time elapsed and reports what may be received; Take then
 * subtracts what was.
 */
#include "engine/RateLimiter.h"

#include <algorithm>
#include <limits>

namespace engine {

namespace {
constexpr double kBurstSeconds = 0.2;
}

void RateLimiter::SetRate(std::int64_t bytesPerSecond, Clock::time_point now) {
    rate_ = std::max<std::int64_t>(0, bytesPerSecond);
    budget_ = static_cast<double>(rate_) * kBurstSeconds;
    filled_ = now;
}

void RateLimiter::Fill(Clock::time_point now) {
    if (now <= filled_) return;
    const double seconds = std::chrono::duration<double>(now - filled_).count();
    // At 1000 bytes per second a budget of -300 reaches 100 after 0.4 seconds, and stops at 200.
    budget_ = std::min(budget_ + seconds * static_cast<double>(rate_), static_cast<double>(rate_) * kBurstSeconds);
    filled_ = now;
}

std::int64_t RateLimiter::Allowance(Clock::time_point now) {
    if (rate_ == 0) return std::numeric_limits<std::int64_t>::max();
    Fill(now);
    // A fraction below one byte stays in budget_ for later fills.
    return budget_ < 1 ? 0 : static_cast<std::int64_t>(budget_);
}

void RateLimiter::Take(std::int64_t bytes) {
    if (rate_ != 0) budget_ -= static_cast<double>(bytes);
}

}  // namespace engine
