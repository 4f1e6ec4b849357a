/*
 * Pins the translation of errno values and getaddrinfo results into Winsock error numbers. In both
 * mappings zero stays zero, and a value with no entry of its own still comes out as a failure.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

#include "platform/ErrorCodes.h"

using namespace platform;

TEST(ErrorCodesTest, ErrnoMapsToSocketCodes) {
    const struct {
        int err, code;
    } cases[] = {
        {0, 0},
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054}, {ECONNABORTED, 10053},
        {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049},
        {EAGAIN, 10035}, {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035}, {EMFILE, 10024},
        {EACCES, 10013}, {EINVAL, 10022}, {EMSGSIZE, 10040}, {ENOTCONN, 10057}, {EPIPE, 10058},
        {EINTR, 10004}, {ENOTSOCK, 10038}, {EBADF, 10038}, {EISCONN, 10056}, {EALREADY, 10037},
        {ENOBUFS, 10055}, {EAFNOSUPPORT, 10047}, {ENETDOWN, 10050},
        {EDOM, 10022},  // unknown: still a failure
    };
    for (auto c : cases) EXPECT_EQ(SocketErrorFromErrno(c.err), c.code) << c.err;
}

TEST(ErrorCodesTest, ResolverResultsMapToHostCodes) {
    EXPECT_EQ(SocketErrorFromResolver(0), 0);
    EXPECT_EQ(SocketErrorFromResolver(EAI_NONAME), 11001);
    EXPECT_EQ(SocketErrorFromResolver(EAI_AGAIN), 11002);
    EXPECT_EQ(SocketErrorFromResolver(EAI_FAIL), 11003);
    EXPECT_EQ(SocketErrorFromResolver(EAI_NODATA), 11004);
    // EAI_SYSTEM says that the real cause is in errno, so the resolver mapping has to go on
    // through errno: EMFILE gives 10024, as in the table above. It is set directly before the call
    // so that nothing overwrites it.
    errno = EMFILE;
    EXPECT_EQ(SocketErrorFromResolver(EAI_SYSTEM), 10024);
    EXPECT_NE(SocketErrorFromResolver(12345), 0);
}
