// The few threads that decrypt TLS bodies beside the loop thread: about one
// per core, never more than the connections that use them. A connection is
// on one worker at a time (it hands in one job and waits for its end before
// the next); the loop thread keeps the bookkeeping and raises every event.
// The threads start with the first connection that joins and are ended and
// joined when the last one leaves, so none outlives the downloads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sockets {

class TlsWorkerPool {
public:
    // The pool of the process; joined and left on the UI thread only.
    static TlsWorkerPool& Instance();

    void Join();
    // The last member leaving ends the threads and joins them; every member
    // has waited for its own job before.
    void Leave();
    // Runs job on a worker.
    void Submit(std::function<void()> job);

    // For tests: the threads running now.
    std::size_t Threads() const;

private:
    TlsWorkerPool() = default;
    void Work();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t members_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace sockets
