// A connection kept open past its range's count for a next request: first
// the rest of the response it was reading is read and dropped (draining),
// then it is free (idle) until a next request goes out on it. A request
// that goes out on it while it drains waits for the drain's end.
#pragma once

#include <cstdint>

namespace engine {

class KeptConnection {
public:
    // Kept at the count with rest bytes of the response still to come.
    void Keep(std::int64_t rest) {
        draining_ = rest > 0;
        idle_ = !draining_;
    }
    bool Kept() const { return draining_ || idle_; }
    bool Draining() const { return draining_; }

    enum class Drained {
        Untrusted,  // bytes the response did not announce: close it
        More,       // the response goes on
        Free,       // the response ended and nothing waits
        SendNext,   // the response ended: the waiting request goes out now
    };
    // n bytes read while kept; *rest counts down.
    Drained Drain(std::int64_t n, std::int64_t* rest) {
        if (!draining_ || n > *rest) return Drained::Untrusted;
        *rest -= n;
        if (*rest > 0) return Drained::More;
        draining_ = false;
        if (!requestWaits_) {
            idle_ = true;
            return Drained::Free;
        }
        requestWaits_ = false;
        unanswered_ = true;
        return Drained::SendNext;
    }

    // A next request for the kept connection: true when it goes out now,
    // false when it waits for the drain.
    bool TakeRequest() {
        if (draining_) {
            requestWaits_ = true;
            return false;
        }
        idle_ = false;
        unanswered_ = true;
        return true;
    }
    // A request went out on a kept connection and nothing has come back: a
    // server may close an idle connection just as a request is sent, so an
    // end now asks again on a new connection.
    bool Unanswered() const { return unanswered_; }
    void Answered() { unanswered_ = false; }

    // Stops keeping it; true when a request was waiting for the drain.
    bool Drop() {
        const bool waiting = requestWaits_;
        draining_ = idle_ = requestWaits_ = false;
        return waiting;
    }
    void Forget() {
        Drop();
        unanswered_ = false;
    }

private:
    bool draining_ = false;
    bool idle_ = false;
    bool requestWaits_ = false;
    bool unanswered_ = false;
};

}  // namespace engine
