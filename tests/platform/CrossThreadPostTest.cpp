// Items posted from other threads (resolvers, TLS workers) wake a loop that
// sleeps with nothing else to do. A lost wake-up leaves the loop asleep until
// some unrelated event, so here, with no timer and no socket, the round trips
// would stop and the bounded run would end undone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"

namespace {

using platform::EventLoop;

// Each poster posts its next item only once the loop has delivered the last,
// so every post lands while the loop is asleep or just waking: two posters
// keep a post arriving in the middle of the other's wake-up.
TEST(CrossThreadPostTest, EveryPostFromAnotherThreadWakesTheSleepingLoop) {
    EventLoop& loop = EventLoop::Instance();
    constexpr int kPosters = 2;
    constexpr int kRounds = 20000;
    std::atomic<int> delivered[kPosters] = {};
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kRounds && !stop; ++i) {
                EventLoop::Posted item;
                item.tag1 = static_cast<std::uint64_t>(p);
                item.task = [](EventLoop::Posted& posted) {
                    auto* counts = reinterpret_cast<std::atomic<int>*>(posted.tag2);
                    counts[posted.tag1].fetch_add(1);
                };
                item.tag2 = reinterpret_cast<std::uint64_t>(&delivered[0]);
                loop.Post(item);
                while (delivered[p].load() <= i && !stop) std::this_thread::yield();
            }
        });
    }
    const bool done = loop.RunUntil(
        [&] {
            for (const auto& d : delivered)
                if (d.load() < kRounds) return false;
            return true;
        },
        std::chrono::seconds(10));
    stop = true;
    for (std::thread& t : posters) t.join();
    EXPECT_TRUE(done) << "delivered " << delivered[0].load() << " and " << delivered[1].load() << " of " << kRounds
                      << " each";
}

}  // namespace
