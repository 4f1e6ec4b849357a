// The connect attempts to the addresses of one host, in the resolver's
// order: the next address is tried when an attempt fails, or 250 ms after
// the previous one started if it has not connected by then (RFC 8305); the
// first to connect wins and the others are closed.
//
// The first attempt runs on the owner's own socket (made anew for the
// address's family); later ones get sockets of their own, registered with
// the owner so that their notifications reach it.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/Net.h"
#include "platform/Timer.h"

namespace sockets {

class ConnectAttempts {
public:
    class Owner {
    public:
        // The owner's socket, of family, for the first attempt (may throw).
        virtual platform::net::Socket PrimarySocket(int family) = 0;
        // Routes a further attempt's notifications to the owner (may throw).
        virtual void RegisterAttempt(platform::net::Socket s) = 0;
        virtual void ForgetAttempt(platform::net::Socket s) = 0;
        // No address is left and none is under way: error is the last failure's.
        virtual void AttemptsFailed(int error, const char* source) = 0;
        // The delay for the next address has passed.
        virtual void NextAttemptDue() = 0;

    protected:
        ~Owner() = default;
    };

    explicit ConnectAttempts(Owner& owner);
    ~ConnectAttempts();  // closes the attempts' own sockets
    ConnectAttempts(const ConnectAttempts&) = delete;
    ConnectAttempts& operator=(const ConnectAttempts&) = delete;

    // Starts over with these addresses; localPort binds the further attempts' sockets.
    void Begin(std::vector<platform::net::SocketAddress> candidates, int localPort);
    // Starts the next address that connects under way; sourceOnFailure names
    // the procedure when nothing is left.
    void Launch(const char* sourceOnFailure);
    // Whether addresses are being tried.
    bool Active() const { return !candidates_.empty(); }
    // An attempt's FD_CONNECT: true when s won (the owner takes it over, the
    // others are closed), false when it failed and the next one is under way.
    bool OnConnect(platform::net::Socket s, platform::net::Socket primary, int error);
    // Ends every attempt but winner (InvalidSocket: all), whose socket is the caller's.
    void CloseExcept(platform::net::Socket winner);

private:
    void CloseAttempt(platform::net::Socket s);

    Owner& owner_;
    std::vector<platform::net::SocketAddress> candidates_;
    std::size_t next_ = 0;
    bool primaryUsed_ = false;
    int underWay_ = 0;
    std::vector<platform::net::Socket> racing_;  // attempts on sockets other than the owner's
    int lastError_ = 0;
    int localPort_ = 0;
    platform::Timer timer_;
};

}  // namespace sockets
