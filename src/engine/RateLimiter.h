// A byte budget that fills at a steady rate: what --limit-rate gives each
// connection. The budget holds at most a fifth of a second's worth, so a
// connection that waited cannot then burst far past the rate.
#pragma once

#include <chrono>
#include <algorithm>
#include <cstdint>

namespace engine {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // 0 (the default) lifts the limit.
    void SetRate(std::int64_t bytesPerSecond, Clock::time_point now = Clock::now());
    std::int64_t Rate() const { return rate_; }
    bool Limited() const { return rate_ > 0; }

    // Bytes that may be received now (at least 0); a large number when unlimited.
    std::int64_t Allowance(Clock::time_point now = Clock::now());
    // Bytes received; may take the budget below 0, which the next fills repay.
    void Take(std::int64_t bytes);

private:
    void Fill(Clock::time_point now);

    std::int64_t rate_ = 0;
    double budget_ = 0;
    Clock::time_point filled_{};
};

// Each connection's even share of a download's limit (0: none); never 0
// for a limited one, which would read as no limit.
inline std::int64_t RateShare(std::int64_t limit, int connections) {
    return limit == 0 ? 0 : std::max<std::int64_t>(1, limit / connections);
}

}  // namespace engine
