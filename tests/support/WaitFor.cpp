/*
 * Alternates between checking a condition and running the event loop for a short slice, until the
 * condition holds or the deadline passes.
 */
#include "support/WaitFor.h"

#include <algorithm>

#include "platform/EventLoop.h"

namespace test {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    constexpr milliseconds kSlice(5);
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
        // Checked before the time, so even a zero timeout gets one look.
        if (done()) return true;
        // Rounded up, so a last fraction of a millisecond still counts as time left.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return false;
        platform::EventLoop::Instance().RunUntil(done, std::min(left, kSlice));
    }
}

}  // namespace test
