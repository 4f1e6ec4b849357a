// The test server's own promise: once stopped, none of the test's code it
// was given runs again, and a client is refused at once.
#include "support/ScriptedHttpServer.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// A connected socket that has sent one request, or -1 when refused.
int Ask(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(ScriptedHttpServer, NothingOfTheTestRunsOnceStoppedWhateverTheScriptWasDoing) {
    test::ScriptedHttpServer server;
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0}, waiting{0};
    // Each script waits on the test's state, which a stopped server must no
    // longer read: the test's locals may be gone by then.
    server.SetHandler([&](const std::string&) {
        if (stopped) ++late;
        return test::Script()
            .WaitFor([&] {
                if (stopped) ++late;
                ++waiting;
                return false;
            })
            .SendMade([&] {
                if (stopped) ++late;
                return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            });
    });
    const int first = Ask(server.port());
    const int second = Ask(server.port());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(test::WaitFor([&] { return waiting.load() > 0 && server.Requests().size() == 2; }));
    server.Stop();
    stopped = true;
    EXPECT_LT(Ask(server.port()), 0);  // refused, not left in the backlog
    server.Stop();                     // again: nothing left to do
    EXPECT_EQ(late.load(), 0);
    ::close(first);
    ::close(second);
}

}  // namespace
