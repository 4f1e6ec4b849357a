// A repeating timer on the event loop (the window's refresh timer, the
// popup's timers). Interval 0 or disabled: idle. The callback runs on the UI
// thread from the loop, never inside SetInterval/SetEnabled. The callback may
// change or destroy the timer. A callback that lets the loop run (DoEvents)
// is not called again for the same timer until it has returned; the periods
// that pass meanwhile are skipped.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Timer {
public:
    explicit Timer(std::function<void()> onTimer = {});
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetCallback(std::function<void()> onTimer);
    void SetInterval(int milliseconds);  // restarts the period when running
    int Interval() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    bool Running() const { return Enabled() && Interval() > 0; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
