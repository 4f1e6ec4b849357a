/*
 * Keeps a first-in, first-out job queue served by worker threads that start on demand in Submit
 * and end when the last member leaves. One lock guards all the state, and a worker lets go of it
 * while its job runs. Join has to come before Submit, since the member count caps the threads:
 * with no member, none is started.
 */
#include "sockets/TlsWorkerPool.h"

#include <algorithm>

namespace sockets {

TlsWorkerPool& TlsWorkerPool::Instance() {
    // Never destroyed: a download released during exit still finds it.
    static TlsWorkerPool* pool = new TlsWorkerPool;
    return *pool;
}

void TlsWorkerPool::Join() {
    const std::lock_guard<std::mutex> guard(lock_);
    ++members_;
}

void TlsWorkerPool::Leave() {
    std::vector<std::thread> ending;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (members_ == 0 || --members_ > 0) return;
        stopping_ = true;
        // Moved out so that the joins below run without the lock, which a waking worker needs
        // before it can see stopping_ and return.
        ending.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : ending) t.join();
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = false;
    idle_ = 0;
}

void TlsWorkerPool::Submit(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(std::move(job));
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        // With one idle worker and two queued jobs, 1 < 2 starts a second thread if cores and
        // members allow two.
        if (idle_ < jobs_.size() && threads_.size() < std::min(cores, members_)) {
            threads_.emplace_back([this] { Work(); });
            ++idle_;  // counted idle from its start, so a burst of jobs does not start one each
        }
    }
    wake_.notify_one();
}

std::size_t TlsWorkerPool::Threads() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return threads_.size();
}

void TlsWorkerPool::Work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing is left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        guard.unlock();
        job();
        guard.lock();
        ++idle_;
    }
}

}  // namespace sockets
