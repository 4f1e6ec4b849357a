/*
 * Converts between the program's address types, the system's sockaddr structures and text, and
 * looks up host names. IPv4 addresses stay in network byte order throughout, while ports are
 * swapped at the sockaddr boundary. Numeric text is tried before anything else, so a literal
 * address never reaches the resolver.
 */
#include "platform/Net.h"

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"
#include "platform/NetInternal.h"

namespace platform::net {

namespace internal {

// Only the port is swapped: port 80 (0x0050) is stored as the bytes 00 50, and the address is
// copied as it stands.
sockaddr_in ToSockaddr(Endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = e.address;
    a.sin_port = htons(e.port);
    return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)}; }

}  // namespace internal

using namespace internal;

std::uint16_t SocketAddress::Port() const {
    if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

// The family must be set first; with neither IPv4 nor IPv6 in the storage the port is dropped
// silently.
void SocketAddress::SetPort(std::uint16_t port) {
    if (Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
    if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
}

SocketAddress FromEndpoint(Endpoint e) {
    SocketAddress out;
    const sockaddr_in a = ToSockaddr(e);
    std::memcpy(&out.storage, &a, sizeof a);
    out.length = sizeof a;
    return out;
}

// Tries IPv4, then IPv6, and leaves *address untouched when both fail.
bool ParseNumericAddress(const std::string& text, std::uint16_t port, SocketAddress* address) {
    std::string literal = text;
    if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']') literal = literal.substr(1, literal.size() - 2);
    bool dotted = false;
    const std::uint32_t v4 = ParseDottedAddress(literal, &dotted);
    if (dotted) {
        *address = FromEndpoint(Endpoint{v4, port});
        return true;
    }
    sockaddr_in6 a{};
    if (inet_pton(AF_INET6, literal.c_str(), &a.sin6_addr) != 1) return false;
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    *address = SocketAddress{};
    std::memcpy(&address->storage, &a, sizeof a);
    address->length = sizeof a;
    return true;
}

std::string AddressText(const SocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.Family() == AF_INET) {
        return DottedText(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr.s_addr);
    }
    if (address.Family() != AF_INET6) return {};
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        std::uint32_t v4 = 0;
        std::memcpy(&v4, a.s6_addr + 12, 4);
        return DottedText(v4);
    }
    return inet_ntop(AF_INET6, &a, text, sizeof text) ? std::string(text) : std::string();
}

std::uint32_t ParseDottedAddress(const std::string& text, bool* ok) {
    in_addr a{};
    bool parsed = !text.empty() && inet_aton(text.c_str(), &a) != 0;
    if (ok) *ok = parsed;
    return parsed ? a.s_addr : INADDR_NONE;
}

std::string DottedText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = address;
    return inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

bool LookupHost(const std::string& name, std::uint32_t* address) {
    bool dotted = false;
    std::uint32_t a = ParseDottedAddress(name, &dotted);
    if (dotted) {
        *address = a;
        return true;
    }
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the sockaddr_in cast of the first result valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(name.empty() ? nullptr : name.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        // The resolver has its own error numbers, apart from errno, hence the separate
        // translation.
        SetLastError(rc != 0 ? SocketErrorFromResolver(rc) : WSAHOST_NOT_FOUND);
        return false;
    }
    *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

std::string LocalHostName(bool* ok) {
    // One byte is held back and the array starts zeroed, so a name cut short by gethostname still
    // ends in a zero.
    char name[256] = {};
    bool good = gethostname(name, sizeof name - 1) == 0;
    if (!good) SetLastError(SocketErrorFromErrno(errno));
    if (ok) *ok = good;
    return good ? std::string(name) : std::string();
}

}  // namespace platform::net
