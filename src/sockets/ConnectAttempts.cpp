/*
 * Races connection attempts over a list of addresses. Begin stores the list, and each Launch gets
 * one attempt under way and sets the timer; the timer, through the owner, or a failure passed to
 * OnConnect leads to the next. next_ marks the first untried address and underWay_ counts open
 * attempts; failure is final only when both are exhausted. A non-empty candidates_ also serves as
 * the active flag.
 */
#include "sockets/ConnectAttempts.h"

#include <algorithm>

#include "platform/ErrorCodes.h"

namespace sockets {

namespace net = platform::net;

namespace {

// Delay before the next address is tried while an earlier attempt is still under way (RFC 8305).
constexpr int kNextAttemptMilliseconds = 250;

}  // namespace

ConnectAttempts::ConnectAttempts(Owner& owner) : owner_(owner) {
    timer_.SetCallback([this] {
        // Stopped before the owner is called, because a Launch made from there sets the timer
        // again.
        timer_.SetEnabled(false);
        owner_.NextAttemptDue();
    });
}

ConnectAttempts::~ConnectAttempts() {
    for (const net::Socket s : racing_) {
        net::CloseSocket(s);
        owner_.ForgetAttempt(s);
    }
}

void ConnectAttempts::Begin(std::vector<net::SocketAddress> candidates, int localPort) {
    candidates_ = std::move(candidates);
    next_ = 0;
    primaryUsed_ = false;
    underWay_ = 0;
    // The error reported if the list is empty and nothing is ever tried.
    lastError_ = platform::WSAEHOSTUNREACH;
    localPort_ = localPort;
}

void ConnectAttempts::Launch(const char* sourceOnFailure) {
    while (next_ < candidates_.size()) {
        const net::SocketAddress& address = candidates_[next_++];
        net::Socket s = net::InvalidSocket;
        bool own = false;
        if (!primaryUsed_) {
            primaryUsed_ = true;
            s = owner_.PrimarySocket(address.Family());
            own = true;
        } else {
            s = net::CreateSocket(net::Stream, address.Family());
            if (s == net::InvalidSocket) {
                lastError_ = net::LastError();
                continue;
            }
            try {
                // Registered before connecting, so that the result has an owner to reach.
                owner_.RegisterAttempt(s);
            } catch (...) {
                net::CloseSocket(s);
                owner_.ForgetAttempt(s);
                lastError_ = net::LastError();
                continue;
            }
            if (localPort_ != 0) {
                net::SocketAddress local;
                net::ParseNumericAddress(address.Family() == AF_INET6 ? "::" : "0.0.0.0",
                                         static_cast<std::uint16_t>(localPort_), &local);
                net::BindAddress(s, local);
            }
            racing_.push_back(s);
        }
        if (net::Connect(s, address) == net::SocketError && net::LastError() != platform::WSAEWOULDBLOCK) {
            lastError_ = net::LastError();
            if (!own) CloseAttempt(s);
            continue;
        }
        ++underWay_;
        // With three addresses and no answers, attempts start at 0, 250 and 500 ms; if the second
        // fails at 300 ms, the third starts then.
        if (next_ < candidates_.size()) {
            timer_.SetInterval(kNextAttemptMilliseconds);
            timer_.SetEnabled(true);
        }
        return;
    }
    // While another attempt is open, its result decides. The list is cleared first, so the owner
    // already sees Active() as false.
    if (underWay_ == 0) {
        candidates_.clear();
        owner_.AttemptsFailed(lastError_, sourceOnFailure);
    }
}

bool ConnectAttempts::OnConnect(net::Socket s, net::Socket primary, int error) {
    if (error != 0) {
        --underWay_;
        lastError_ = error;
        if (s != primary) CloseAttempt(s);
        // A failure starts the next address at once.
        timer_.SetEnabled(false);
        // This may end in AttemptsFailed, so a false result does not prove that another attempt is
        // running.
        Launch("PostSocket");
        return false;
    }
    CloseExcept(s);
    return true;
}

void ConnectAttempts::CloseExcept(net::Socket winner) {
    timer_.SetEnabled(false);
    candidates_.clear();
    underWay_ = 0;
    // The owner's own socket is not in this list, so it is left open even when another one wins.
    for (const net::Socket other : racing_) {
        if (other == winner) continue;
        net::CloseSocket(other);
        owner_.ForgetAttempt(other);
    }
    // This also drops the winner, which the destructor would otherwise close under its new owner.
    racing_.clear();
}

void ConnectAttempts::CloseAttempt(net::Socket s) {
    std::erase(racing_, s);
    net::CloseSocket(s);
    owner_.ForgetAttempt(s);
}

}  // namespace sockets
