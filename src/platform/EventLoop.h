// The one event loop of the process, on the UI thread, built on epoll. It
// delivers posted messages, timers and socket readiness. It can run on its own
// (command-line tool, tests) or be driven by a GUI toolkit's loop: watch fd()
// for readability and call DispatchReady() when it is readable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/Window.h"

namespace platform {

class EventLoop {
public:
    // The loop of the process, created on first use; that thread becomes the UI thread.
    // Throws std::runtime_error when the loop cannot get its descriptors
    // (none left); a later call tries again.
    static EventLoop& Instance();

    // Readable whenever DispatchReady() has something to do.
    int fd() const;

    // Handles everything that is ready now, without blocking: posted messages
    // (those queued before the call, one at a time, in order), expired timers
    // and socket readiness. Returns the number of things handled.
    int DispatchReady();

    // Waits up to timeout for something to be ready (-1 waits for ever), then
    // DispatchReady(). Returns the number of things handled.
    int RunOnce(std::chrono::milliseconds timeout);

    // Runs until Quit() is called or done() is true (checked after every
    // dispatch) or the timeout passes; returns whether done() became true
    // (true also after Quit()). The timeout bounds tests.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void Run();   // until Quit()
    void Quit();  // safe from any thread

    // "Let pending messages run": what is ready now, as in DispatchReady().
    // A toolkit that drives the loop may replace it, so that its own events
    // run as well (the window layer does).
    void DoEvents();
    void SetDoEventsHook(std::function<void()> hook);

    // For the platform's own modules: watch a descriptor on the loop's epoll
    // set. The callback receives the epoll event bits. Unwatch before closing.
    using IoCallback = std::function<void(std::uint32_t events)>;
    void Watch(int fd, std::uint32_t events, IoCallback callback);
    void Modify(int fd, std::uint32_t events);
    void Unwatch(int fd);

    // For the platform's own modules: one queued item. A window message, or a
    // task run on the UI thread in its place. gate runs on the UI thread just
    // before delivery and may drop the item (false) or retarget it; it is how a
    // notification of a closed socket never reaches a window.
    struct Posted {
        WindowHandle hwnd = 0;
        std::uint32_t msg = 0;
        WParam wParam = 0;
        LParam lParam = 0;
        bool (*gate)(Posted&) = nullptr;
        void (*task)(Posted&) = nullptr;
        std::uint64_t tag1 = 0;
        std::uint64_t tag2 = 0;
        std::uint64_t seq = 0;  // given by Post
    };
    void Post(const Posted& item);  // safe from any thread

    // For Timer: a repeating callback; it may remove its own timer.
    std::uint64_t AddTimer(std::chrono::milliseconds interval, std::function<void()> onTimer);
    void RemoveTimer(std::uint64_t id);

    bool IsUiThread() const;

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

private:
    EventLoop();
    ~EventLoop();
    struct Impl;
    Impl* impl_;
};

// "Let pending messages run" on the process's loop.
inline void DoEvents() { EventLoop::Instance().DoEvents(); }

}  // namespace platform
