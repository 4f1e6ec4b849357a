#include "platform/EventLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Tags in epoll's data word: the descriptor and a generation, so that an event
// harvested for a descriptor that was unwatched (and maybe reused) in the same
// round is recognised as stale.
constexpr std::uint64_t PackTag(int fd, std::uint32_t gen) {
    return static_cast<std::uint32_t>(fd) | (static_cast<std::uint64_t>(gen) << 32);
}

[[noreturn]] void Fatal(const char* what) {
    std::perror(what);
    std::abort();
}

// A growable ring: posting and delivering one message allocates nothing once
// the ring has reached the peak queue length.
class PostRing {
public:
    bool empty() const { return count_ == 0; }
    const EventLoop::Posted& front() const { return items_[head_]; }
    void pop() {
        head_ = (head_ + 1) % items_.size();
        --count_;
    }
    void push(const EventLoop::Posted& item) {
        if (count_ == items_.size()) Grow();
        items_[(head_ + count_) % items_.size()] = item;
        ++count_;
    }

private:
    void Grow() {
        std::vector<EventLoop::Posted> bigger(std::max<std::size_t>(64, items_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = items_[(head_ + i) % items_.size()];
        items_.swap(bigger);
        head_ = 0;
    }
    std::vector<EventLoop::Posted> items_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

struct Watcher {
    std::uint32_t gen = 0;
    bool active = false;
    EventLoop::IoCallback callback;
};

struct TimerEntry {
    std::uint64_t id;
    Clock::time_point due;
    Clock::duration interval;
    std::function<void()> onTimer;
    bool running = false;
};

}  // namespace

struct EventLoop::Impl {
    int epfd = -1;
    int wakefd = -1;   // eventfd: posted messages and Quit
    int timerfd = -1;  // armed at the earliest timer deadline
    std::thread::id uiThread = std::this_thread::get_id();

    std::mutex queueLock;
    PostRing queue;
    std::uint64_t nextSeq = 1;
    std::atomic<bool> woken{false};
    std::atomic<bool> quit{false};
    int depth = 0;  // dispatch rounds in progress (DoEvents nests them)

    std::vector<Watcher> watchers;  // by descriptor
    std::uint32_t watchGen = 0;

    std::vector<TimerEntry> timers;
    std::uint64_t nextTimerId = 1;

    std::function<void()> doEventsHook;

    void Wake() {
        if (woken.exchange(true)) return;
        std::uint64_t one = 1;
        while (write(wakefd, &one, sizeof one) < 0 && errno == EINTR) {}
    }

    bool QueueEmpty() {
        std::lock_guard<std::mutex> lock(queueLock);
        return queue.empty();
    }

    void ArmTimerFd() {
        itimerspec when{};
        if (!timers.empty()) {
            auto due = std::min_element(timers.begin(), timers.end(),
                                        [](const TimerEntry& a, const TimerEntry& b) { return a.due < b.due; })->due;
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
            if (ns <= 0) ns = 1;  // 0 would disarm
            when.it_value.tv_sec = ns / 1000000000;
            when.it_value.tv_nsec = ns % 1000000000;
        }
        // steady_clock is CLOCK_MONOTONIC on Linux, so its time points are absolute timerfd times.
        timerfd_settime(timerfd, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    int FireTimers() {
        std::uint64_t expirations;
        while (read(timerfd, &expirations, sizeof expirations) < 0 && errno == EINTR) {}
        auto now = Clock::now();
        std::vector<std::uint64_t> due;
        for (auto& t : timers) {
            if (t.due > now) continue;
            t.due += t.interval;
            if (t.due <= now) t.due = now + t.interval;  // missed periods are skipped, not caught up
            if (!t.running) due.push_back(t.id);  // a callback that let the loop run is not entered again
        }
        // Armed before any callback runs, so that other timers keep their pace
        // while a callback lets pending events run.
        ArmTimerFd();
        auto find = [this](std::uint64_t id) {
            return std::find_if(timers.begin(), timers.end(), [id](const TimerEntry& t) { return t.id == id; });
        };
        int handled = 0;
        for (auto id : due) {
            auto it = find(id);
            if (it == timers.end()) continue;  // removed by an earlier callback
            it->running = true;
            auto onTimer = it->onTimer;  // the callback may remove (destroy) its own timer
            onTimer();
            it = find(id);
            if (it != timers.end()) it->running = false;
            ++handled;
        }
        return handled;
    }

    // Waits up to timeoutMs for readiness and handles it: descriptor callbacks
    // (sockets post their notifications here) and timers.
    int Harvest(int timeoutMs) {
        epoll_event events[64];
        int n = epoll_wait(epfd, events, 64, timeoutMs);
        if (n < 0) {
            if (errno == EINTR) return 0;
            Fatal("epoll_wait");
        }
        int handled = 0;
        for (int i = 0; i < n; ++i) {
            std::uint64_t tag = events[i].data.u64;
            int fd = static_cast<int>(tag & 0xFFFFFFFFu);
            if (fd == wakefd) {
                // Read before the flag is cleared: a post between the two
                // then writes again. Cleared first, a post in between had its
                // write swallowed here while the flag stayed set, and every
                // later post from another thread skipped its write.
                std::uint64_t count;
                while (read(wakefd, &count, sizeof count) < 0 && errno == EINTR) {}
                woken.store(false);
                continue;
            }
            if (fd == timerfd) {
                handled += FireTimers();
                continue;
            }
            if (fd < 0 || static_cast<std::size_t>(fd) >= watchers.size()) continue;
            Watcher& w = watchers[fd];
            if (!w.active || w.gen != static_cast<std::uint32_t>(tag >> 32)) continue;
            IoCallback callback = w.callback;  // the callback may unwatch its descriptor
            callback(events[i].events);
            ++handled;
        }
        return handled;
    }

    // Delivers the messages queued before this call, one at a time, in order.
    int Deliver() {
        std::uint64_t limit;
        {
            std::lock_guard<std::mutex> lock(queueLock);
            limit = nextSeq;
        }
        int handled = 0;
        for (;;) {
            Posted item;
            {
                std::lock_guard<std::mutex> lock(queueLock);
                if (queue.empty() || queue.front().seq >= limit) break;
                item = queue.front();
                queue.pop();
            }
            if (item.task) {
                item.task(item);
                ++handled;
                continue;
            }
            if (item.gate && !item.gate(item)) continue;
            SendMessage(item.hwnd, item.msg, item.wParam, item.lParam);
            ++handled;
        }
        return handled;
    }

    // wakeAfter: the caller is a toolkit that only comes back when fd() is
    // readable, so work queued during the round must make it readable. The
    // loop's own Run* calls look at the queue themselves and skip that write.
    int Round(int timeoutMs, bool wakeAfter) {
        if (timeoutMs != 0 && !QueueEmpty()) timeoutMs = 0;
        ++depth;
        int handled = Harvest(timeoutMs);
        handled += Deliver();
        --depth;
        if (wakeAfter && depth == 0 && !QueueEmpty()) Wake();
        return handled;
    }
};

EventLoop& EventLoop::Instance() {
    // Never destroyed: sockets, timers and resolver threads may outlive main's statics.
    static EventLoop* loop = new EventLoop;
    return *loop;
}

EventLoop::EventLoop() : impl_(new Impl) {
    impl_->epfd = epoll_create1(EPOLL_CLOEXEC);
    int error = errno;
    impl_->wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wakefd < 0) error = errno;
    impl_->timerfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (impl_->timerfd < 0) error = errno;
    bool ok = impl_->epfd >= 0 && impl_->wakefd >= 0 && impl_->timerfd >= 0;
    for (int fd : {impl_->wakefd, impl_->timerfd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = PackTag(fd, 0);
        if (ok && epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) < 0) {
            error = errno;
            ok = false;
        }
    }
    if (!ok) {
        // Without its descriptors there is no loop: a clear failure for the
        // program to report, and the next Instance() tries again.
        for (int fd : {impl_->timerfd, impl_->wakefd, impl_->epfd}) {
            if (fd >= 0) close(fd);
        }
        delete impl_;
        throw std::runtime_error("the event loop cannot get its descriptors: " + std::string(std::strerror(error)));
    }
}

EventLoop::~EventLoop() {
    close(impl_->timerfd);
    close(impl_->wakefd);
    close(impl_->epfd);
    delete impl_;
}

int EventLoop::fd() const { return impl_->epfd; }

bool EventLoop::IsUiThread() const { return std::this_thread::get_id() == impl_->uiThread; }

int EventLoop::DispatchReady() { return impl_->Round(0, true); }

int EventLoop::RunOnce(std::chrono::milliseconds timeout) {
    long long ms = timeout.count();
    if (ms < 0) ms = -1;
    return impl_->Round(static_cast<int>(std::min<long long>(ms, 1 << 30)), false);
}

bool EventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done && done()) return true;
        if (impl_->quit.exchange(false)) return true;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return done && done();
        RunOnce(left);
    }
}

void EventLoop::Run() {
    while (!impl_->quit.exchange(false)) RunOnce(std::chrono::milliseconds(-1));
}

void EventLoop::Quit() {
    impl_->quit.store(true);
    std::uint64_t one = 1;
    while (write(impl_->wakefd, &one, sizeof one) < 0 && errno == EINTR) {}
}

void EventLoop::DoEvents() {
    if (impl_->doEventsHook) {
        auto hook = impl_->doEventsHook;  // the hook may replace itself
        hook();
    } else {
        DispatchReady();
    }
}

void EventLoop::SetDoEventsHook(std::function<void()> hook) { impl_->doEventsHook = std::move(hook); }

void EventLoop::Watch(int fd, std::uint32_t events, IoCallback callback) {
    if (fd < 0) return;
    auto& ws = impl_->watchers;
    if (static_cast<std::size_t>(fd) >= ws.size()) ws.resize(fd + 64);
    if (ws[fd].active) Unwatch(fd);
    std::uint32_t gen = ++impl_->watchGen;
    if (gen == 0) gen = ++impl_->watchGen;
    ws[fd] = Watcher{gen, true, std::move(callback)};
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = PackTag(fd, gen);
    if (epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) < 0) ws[fd].active = false;
}

void EventLoop::Modify(int fd, std::uint32_t events) {
    auto& ws = impl_->watchers;
    if (fd < 0 || static_cast<std::size_t>(fd) >= ws.size() || !ws[fd].active) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = PackTag(fd, ws[fd].gen);
    epoll_ctl(impl_->epfd, EPOLL_CTL_MOD, fd, &ev);
}

void EventLoop::Unwatch(int fd) {
    auto& ws = impl_->watchers;
    if (fd < 0 || static_cast<std::size_t>(fd) >= ws.size() || !ws[fd].active) return;
    epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
    ws[fd].active = false;
    ws[fd].callback = nullptr;
}

void EventLoop::Post(const Posted& item) {
    {
        std::lock_guard<std::mutex> lock(impl_->queueLock);
        Posted copy = item;
        copy.seq = impl_->nextSeq++;
        impl_->queue.push(copy);
    }
    // Inside a dispatch round on the UI thread the round itself wakes the
    // loop at its end if needed: the hot path (a socket notification per
    // received piece) then costs no eventfd write.
    if (IsUiThread() && impl_->depth > 0) return;
    impl_->Wake();
}

std::uint64_t EventLoop::AddTimer(std::chrono::milliseconds interval, std::function<void()> onTimer) {
    std::uint64_t id = impl_->nextTimerId++;
    impl_->timers.push_back(TimerEntry{id, Clock::now() + interval, interval, std::move(onTimer), false});
    impl_->ArmTimerFd();
    return id;
}

void EventLoop::RemoveTimer(std::uint64_t id) {
    auto& ts = impl_->timers;
    auto it = std::find_if(ts.begin(), ts.end(), [id](const TimerEntry& t) { return t.id == id; });
    if (it == ts.end()) return;
    ts.erase(it);
    impl_->ArmTimerFd();
}

}  // namespace platform
