// Asynchronous host name resolution. The look-up (IPv4 and IPv6, in the
// system's order of preference, international names encoded) runs off the UI
// thread; its reply reaches the window as msg with wParam = the request
// handle and lParam = (error << 16) | (length of the host entry, 0 on error),
// delivered by the event loop on the UI thread right after the host entry has
// been written into the caller's buffer (on the UI thread too). A request can
// be cancelled until its reply has been handed over; a cancelled request
// never calls back and its buffer is never written. Names under ".invalid"
// fail at once with WSAHOST_NOT_FOUND; numeric addresses resolve to themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Net.h"
#include "platform/Window.h"

namespace platform::net {

inline constexpr std::size_t HostEntrySize = 1024;

// One address of a host: AF_INET (4 bytes) or AF_INET6 (16), network order.
struct HostAddress {
    std::uint16_t family;
    std::uint8_t bytes[16];

    std::uint32_t Ipv4() const;  // the IPv4 address in network order; 0 for IPv6
    SocketAddress WithPort(std::uint16_t port) const;
};

// The host entry written into the caller's 1024-byte buffer.
struct HostEntry {
    std::uint32_t addressCount;  // addresses that follow, without repeats
    HostAddress addresses[32];   // first is the preferred one
    char name[HostEntrySize - 4 - 32 * sizeof(HostAddress)];  // the canonical name, NUL-terminated
};
static_assert(sizeof(HostEntry) == HostEntrySize);

using RequestHandle = std::uintptr_t;  // 0 is "no request"

// Returns the request handle at once, or 0 (LastError tells why). The buffer
// must stay valid until the reply arrives or the request is cancelled.
RequestHandle AsyncGetHostByName(WindowHandle hwnd, std::uint32_t msg, const std::string& host, HostEntry* buffer);
// 0 when cancelled; SocketError (WSAEINVAL) when the reply has already been handed over or the handle is unknown.
int CancelAsyncRequest(RequestHandle request);

}  // namespace platform::net
