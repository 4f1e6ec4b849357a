/*
 * Turns a callback and a period into one repeating registration with the event loop. A change of
 * interval or enabled state goes through Restart, which drops the old registration and makes a new
 * one only when the timer is enabled with a positive interval. The loop then calls Fire each
 * period, which guards against re-entry and against the timer's destruction by its own callback.
 */
#include "platform/Timer.h"

#include <chrono>

#include "platform/EventLoop.h"

namespace platform {

struct Timer::Impl {
    std::function<void()> onTimer;
    int interval = 0;
    bool enabled = false;
    std::uint64_t id = 0;  // registered with the loop while running

    void Stop() {
        if (id) EventLoop::Instance().RemoveTimer(id);
        id = 0;
    }
    void Restart() {
        Stop();
        if (!enabled || interval <= 0) return;
        id = EventLoop::Instance().AddTimer(std::chrono::milliseconds(interval), [this] { Fire(); });
    }
    void Fire() {
        if (firing) return;  // the callback let the loop run (DoEvents) past another period
        auto callback = onTimer;  // the callback may destroy the timer, and this with it
        if (!callback) return;
        // This copy keeps the flag in existence after Impl has gone, so the check after the
        // callback can tell whether members may still be touched.
        auto alive = this->alive;
        firing = true;
        callback();
        if (*alive) firing = false;
    }

    bool firing = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

Timer::Timer(std::function<void()> onTimer) : impl_(std::make_unique<Impl>()) {
    impl_->onTimer = std::move(onTimer);
}

Timer::~Timer() {
    *impl_->alive = false;
    impl_->Stop();
}

void Timer::SetCallback(std::function<void()> onTimer) { impl_->onTimer = std::move(onTimer); }

void Timer::SetInterval(int milliseconds) {
    impl_->interval = milliseconds < 0 ? 0 : milliseconds;
    impl_->Restart();
}

int Timer::Interval() const { return impl_->interval; }

void Timer::SetEnabled(bool enabled) {
    if (enabled == impl_->enabled) return;
    impl_->enabled = enabled;
    impl_->Restart();
}

bool Timer::Enabled() const { return impl_->enabled; }

}  // namespace platform
