// The one table of failures: each number once, with a text, and the kind
// the front ends tell it by.
#include <gtest/gtest.h>

#include <set>

#include "platform/ErrorTable.h"

using namespace platform;

TEST(ErrorTable, HoldsEachNumberOnceWithAText) {
    std::set<std::int32_t> seen;
    for (const ErrorEntry& e : kErrorTable) {
        EXPECT_TRUE(seen.insert(e.code).second) << "twice: " << e.code;
        EXPECT_NE(std::string_view(e.english), "") << e.code;
        EXPECT_NE(e.spanish, nullptr) << e.code;
        EXPECT_EQ(FindError(e.code), &e) << e.code;
    }
}

TEST(ErrorTable, GivesEachNumberItsKind) {
    const struct {
        std::int32_t code;
        ErrorKind kind;
    } cases[] = {
        {0, ErrorKind::Other},
        {99, ErrorKind::Other},
        {100, ErrorKind::HttpStatus},
        {404, ErrorKind::HttpStatus},
        {599, ErrorKind::HttpStatus},
        {600, ErrorKind::Other},
        {WSAHOST_NOT_FOUND, ErrorKind::Resolve},
        {WSATRY_AGAIN, ErrorKind::Resolve},
        {WSAECONNREFUSED, ErrorKind::Connect},
        {WSAEACCES, ErrorKind::Connect},
        {WSAECONNRESET, ErrorKind::ConnectionLost},
        {WSAESHUTDOWN, ErrorKind::ConnectionLost},
        {WSAENOBUFS, ErrorKind::Other},
        {ErrWrongState, ErrorKind::Other},
        {ErrBadUrl, ErrorKind::Usage},
        {ErrClosedEarly, ErrorKind::ConnectionLost},
        {ErrStalled, ErrorKind::Connect},
        {ErrFileWrite, ErrorKind::Write},
        {ErrControlFile, ErrorKind::Write},
        {ErrFileExists, ErrorKind::Other},
        {ErrRangeIgnored, ErrorKind::Protocol},
        {ErrTlsCertificate, ErrorKind::Tls},
        {30025, ErrorKind::Other},  // in the TLS range, but no failure of its own
        {ErrProxy, ErrorKind::Proxy},
        {ErrSocks, ErrorKind::Proxy},
        {ErrSocksUnresolved, ErrorKind::Resolve},  // the server's name, looked up here for the proxy
    };
    for (const auto& c : cases) EXPECT_EQ(KindOf(c.code), c.kind) << c.code;
}

TEST(ErrorTable, SocketTextsAreTheSocketCodesOnly) {
    EXPECT_STREQ(SocketErrorText(WSAECONNREFUSED), "Connection refused.");
    EXPECT_STREQ(SocketErrorText(WSANOTINITIALISED), "Successful WSAStartup not yet performed.");
    // The object's own numbers and the download's have texts, but not as socket codes.
    for (const std::int32_t code : {0, ErrOutOfMemory, ErrWrongState, ErrBadUrl, ErrTlsHandshake, 404}) {
        EXPECT_STREQ(SocketErrorText(code), "Unknown error.") << code;
        EXPECT_FALSE(IsSocketError(code)) << code;
    }
    EXPECT_EQ(EnglishText(ErrOutOfMemory), "Out of memory");
    EXPECT_EQ(EnglishText(404), "");
}
