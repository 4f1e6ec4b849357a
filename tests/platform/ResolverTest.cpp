/*
 * Checks asynchronous host lookup from request to hand-over. A request returns a handle at once,
 * and its answer arrives later as a WM_RESOLVED message that the event loop dispatches to the
 * fixture's window. The window procedure appends to the file-wide replies list, which the tests
 * read after running the loop. The caller's HostEntry may change only when the message is handed
 * over, so a byte pattern in it shows any earlier write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include "platform/ErrorCodes.h"
#include "platform/EventLoop.h"
#include "platform/Net.h"
#include "platform/Resolver.h"

using namespace platform;
using namespace platform::net;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t WM_RESOLVED = 0x8000;

struct Reply {
    WParam request;
    int error;
};
std::vector<Reply> replies;

LResult Procedure(WindowHandle, std::uint32_t msg, WParam wParam, LParam lParam) {
    // The error code travels in the upper 16 bits of lParam: 0x2AF90000 gives 0x2AF9, which is
    // 11001. The mask drops any bits above those 16 after the shift.
    if (msg == WM_RESOLVED) replies.push_back({wParam, static_cast<int>((lParam >> 16) & 0xFFFF)});
    return 0;
}

class ResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterWindowClass("ResolverTestWindow", &Procedure);
        window = CreateWindow("ResolverTestWindow", "");
        replies.clear();
        // Untouched() looks for this same byte, so the fill and the check must change together.
        std::memset(&entry, 0xAB, sizeof entry);
    }
    void TearDown() override { DestroyWindow(window); }
    bool Untouched() const {
        const auto* p = reinterpret_cast<const unsigned char*>(&entry);
        for (std::size_t i = 0; i < sizeof entry; ++i)
            if (p[i] != 0xAB) return false;
        return true;
    }
    // Stops at the first reply, and gives false when none has come after ten seconds.
    bool WaitReply() { return EventLoop::Instance().RunUntil([] { return !replies.empty(); }, 10s); }

    WindowHandle window = 0;
    HostEntry entry;
};

}  // namespace

TEST_F(ResolverTest, NamesAndDottedAddressesResolveAndTheBufferIsWrittenAtHandOver) {
    struct Case {
        const char* host;
        int family;
    } cases[] = {{"localhost", AF_INET}, {"127.0.0.1", AF_INET}, {"::1", AF_INET6}};
    for (const auto& [host, family] : cases) {
        replies.clear();
        std::memset(&entry, 0xAB, sizeof entry);
        RequestHandle r = AsyncGetHostByName(window, WM_RESOLVED, host, &entry);
        ASSERT_NE(r, 0u);
        EXPECT_TRUE(replies.empty());
        // The loop has not run since the request, so even a worker that has already finished must
        // not show in the entry.
        EXPECT_TRUE(Untouched());
        ASSERT_TRUE(WaitReply()) << host;
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].request, r);
        EXPECT_EQ(replies[0].error, 0);
        ASSERT_GE(entry.addressCount, 1u);
        // "localhost" may also give ::1, before or after 127.0.0.1.
        bool loopback = false;
        for (std::uint32_t i = 0; i < entry.addressCount; ++i) {
            const HostAddress& a = entry.addresses[i];
            if (a.family != family) continue;
            // The IPv4 value is compared in network byte order, hence htonl. The IPv6 address is
            // compared as text, so the port passed to WithPort does not appear in the result.
            loopback = family == AF_INET ? a.Ipv4() == htonl(INADDR_LOOPBACK)
                                         : AddressText(a.WithPort(80)) == "::1";
        }
        EXPECT_TRUE(loopback) << host;
        EXPECT_EQ(CancelAsyncRequest(r), SocketError);  // already handed over
        EXPECT_EQ(LastError(), WSAEINVAL);
    }
}

TEST_F(ResolverTest, InvalidNamesAreNotFound) {
    for (const char* host : {"nothing.invalid", "NOTHING.INVALID.", ""}) {
        replies.clear();
        RequestHandle r = AsyncGetHostByName(window, WM_RESOLVED, host, &entry);
        // Even a name that cannot be found gets a handle: the failure comes through the message,
        // not through the return value.
        ASSERT_NE(r, 0u);
        ASSERT_TRUE(WaitReply());
        EXPECT_EQ(replies[0].request, r);
        EXPECT_EQ(replies[0].error, WSAHOST_NOT_FOUND) << host;
        // The entry is not refilled between rounds, so this also relies on the earlier failures
        // having left it alone.
        EXPECT_TRUE(Untouched());
    }
}

TEST_F(ResolverTest, CancelWinsEvenWhenTheAnswerIsAlreadyWaiting) {
    RequestHandle r = AsyncGetHostByName(window, WM_RESOLVED, "localhost", &entry);
    ASSERT_NE(r, 0u);
    // Without dispatching, wait until the worker has queued its answer for the UI thread.
    pollfd p{EventLoop::Instance().fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(CancelAsyncRequest(r), 0);
    // The condition is never true, so the loop runs for the full 50 ms and would deliver the
    // queued answer if cancelling had left it there.
    EventLoop::Instance().RunUntil([] { return false; }, 50ms);
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(CancelAsyncRequest(r), SocketError);
    EXPECT_EQ(CancelAsyncRequest(987654321), SocketError);
}

TEST_F(ResolverTest, ManyRequestsEachGetOneReply) {
    // Sized up front: each request keeps the address of its element until the reply, so the vector
    // must not grow meanwhile.
    std::vector<HostEntry> entries(20);
    std::vector<RequestHandle> requests;
    for (auto& e : entries) requests.push_back(AsyncGetHostByName(window, WM_RESOLVED, "127.0.0.1", &e));
    // No message has been dispatched yet, so this request is still open whatever the workers have
    // done, and 20 requests leave 19 replies.
    EXPECT_EQ(CancelAsyncRequest(requests[5]), 0);
    ASSERT_TRUE(EventLoop::Instance().RunUntil([] { return replies.size() == 19; }, 10s));
    EventLoop::Instance().RunUntil([] { return false; }, 50ms);
    EXPECT_EQ(replies.size(), 19u);
    for (auto& reply : replies) EXPECT_NE(reply.request, requests[5]);
}
