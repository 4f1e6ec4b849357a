/*
 * Drives the socket layer against plain POSIX peers on loopback and checks which window messages
 * the event loop delivers, in what order and with what error. A test's sockets report to one
 * window, whose Procedure records each socket message in notes; the test turns the loop with
 * RunUntil or Settle and then counts. The notes, and the switches that make Procedure read, accept
 * or run an action, are globals that SetUp resets. The later tests cover address parsing and
 * receiving straight into a file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"
#include "platform/EventLoop.h"
#include "platform/FileDescriptors.h"
#include "platform/Net.h"
#include "platform/Window.h"
#include "support/RefusingPort.h"

using namespace platform;
using namespace platform::net;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t WM_SOCKET = 0x8001;
constexpr std::uint32_t WM_ACTION = WM_USER + 1;  // runs `action` from inside the loop

struct Note {
    Socket socket;
    long event;
    int error;
};

// In order of arrival, so tests can check sequence as well as number.
std::vector<Note> notes;
std::size_t readChunk = 0;   // Recv this much on each FD_READ (0: do not read)
std::string received;
bool acceptOnNotify = false;
std::vector<Socket> accepted;
std::function<void()> action;
int depthInCall = 0;  // > 0 while a test is inside a platform call: nothing may arrive then

LResult Procedure(WindowHandle, std::uint32_t msg, WParam wParam, LParam lParam) {
    if (msg == WM_ACTION) {
        if (action) action();
        return 0;
    }
    if (msg != WM_SOCKET) return 0;
    EXPECT_EQ(depthInCall, 0) << "notification inside the call that caused it";
    Socket s = static_cast<Socket>(wParam);
    // The event is in the low 16 bits of lParam and the error in the 16 above: a refused connect
    // carries FD_CONNECT below and 10061 above.
    long event = lParam & 0xFFFF;
    int error = static_cast<int>((lParam >> 16) & 0xFFFF);
    notes.push_back({s, event, error});
    // One Recv per notification, of at most readChunk bytes. What it leaves behind has to be
    // announced again by the layer, which is what the redelivery test relies on.
    if (event == FD_READ && readChunk > 0) {
        std::string buf(readChunk, '\0');
        long n = Recv(s, buf.data(), buf.size());
        if (n > 0) received.append(buf.data(), static_cast<std::size_t>(n));
    }
    if (event == FD_ACCEPT && acceptOnNotify) {
        Socket c = Accept(s, nullptr);
        EXPECT_NE(c, InvalidSocket);
        // Kept so that TearDown closes it; accepted sockets do not pass through NewSocket and are
        // not in owned.
        accepted.push_back(c);
    }
    return 0;
}

// In network byte order, as Endpoint takes the address. The port in an Endpoint is in host order,
// hence the ntohs and htons in the helpers here.
std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// A plain POSIX listener on 127.0.0.1 with a port of the system's choice.
struct PeerListener {
    int fd = -1;
    std::uint16_t port = 0;
    PeerListener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = Loopback();
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 8);
        // The bind above left the port at 0, so the system picked one; getsockname is how it
        // becomes known.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    int AcceptPeer() {
        // A connection that does not come gives -1 after five seconds and not a hung test.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~PeerListener() { close(fd); }
};

// A blocking connect from the peer's side. The kernel completes it from the listen queue, so it
// returns before the server calls Accept and without the loop turning.
int ConnectPeer(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits in poll and not in the loop, so no notification is delivered meanwhile.
bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

// Goes on after short sends until all is handed over. The ASSERT leaves just this helper, not the
// calling test, and MSG_NOSIGNAL turns a vanished peer into an error where SIGPIPE would end the
// process.
void SendAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        off += static_cast<std::size_t>(n);
    }
}

// InvalidSocket as the argument means notes of any socket.
int Count(long event, Socket s = InvalidSocket) {
    int n = 0;
    for (auto& note : notes)
        if (note.event == event && (s == InvalidSocket || note.socket == s)) ++n;
    return n;
}

bool RunUntil(const std::function<bool()>& done) { return EventLoop::Instance().RunUntil(done, 5s); }
// The condition is never true, so the loop runs for the full 50 ms. Tests use it to give an
// unwanted extra notification time to show up.
void Settle() { EventLoop::Instance().RunUntil([] { return false; }, 50ms); }

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterWindowClass("NetTestWindow", &Procedure);
        window = CreateWindow("NetTestWindow", "");
        notes.clear();
        received.clear();
        readChunk = 0;
        acceptOnNotify = false;
        accepted.clear();
        // An action captures locals of its test by reference, so one left over from an earlier
        // test must not be called.
        action = nullptr;
    }
    void TearDown() override {
        // Sockets go first, then the window they report to; the loop is then emptied so that no
        // message left over reaches the next test.
        for (Socket s : owned) CloseSocket(s);
        for (Socket s : accepted) CloseSocket(s);
        DestroyWindow(window);
        while (EventLoop::Instance().DispatchReady() > 0) {}
    }

    // Subscribes the socket to all events on the test window and leaves its closing to TearDown.
    Socket NewSocket(int type = Stream) {
        Socket s = CreateSocket(type);
        EXPECT_NE(s, InvalidSocket);
        EXPECT_EQ(AsyncSelect(s, window, WM_SOCKET, FD_ALL), 0);
        owned.push_back(s);
        return s;
    }
    // For a socket the test closes itself. Its number may come back for a new socket, and without
    // this TearDown would close that number twice.
    void Forget(Socket s) { owned.erase(std::remove(owned.begin(), owned.end(), s), owned.end()); }

    // Our client connected to a POSIX peer; returns the peer's descriptor.
    int ConnectedPair(Socket* client, PeerListener& listener) {
        *client = NewSocket();
        // While this is above zero, Procedure fails the test if a message arrives, so Connect must
        // queue its result and not deliver it from inside the call.
        ++depthInCall;
        int rc = Connect(*client, Endpoint{Loopback(), listener.port});
        --depthInCall;
        // A connect on loopback may finish at once or go on in the background; both are accepted.
        EXPECT_TRUE(rc == 0 || LastError() == WSAEWOULDBLOCK);
        int peer = listener.AcceptPeer();
        EXPECT_GE(peer, 0);
        EXPECT_TRUE(RunUntil([&] { return Count(FD_CONNECT) == 1; }));
        return peer;
    }

    WindowHandle window = 0;
    std::vector<Socket> owned;
};

}  // namespace

TEST_F(NetTest, ConnectReportsOnceThenRoomToWrite) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    Settle();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0].event, FD_CONNECT);
    EXPECT_EQ(notes[0].error, 0);
    // A connected socket stays writable, yet just one FD_WRITE is expected: the next is due only
    // after a Send has found no room.
    EXPECT_EQ(notes[1].event, FD_WRITE);
    EXPECT_EQ(Count(FD_CONNECT), 1);
    EXPECT_EQ(Count(FD_WRITE), 1);
    Endpoint local, remote;
    EXPECT_EQ(GetLocalEndpoint(s, &local), 0);
    EXPECT_EQ(GetPeerEndpoint(s, &remote), 0);
    EXPECT_EQ(remote.port, listener.port);
    EXPECT_EQ(DottedText(remote.address), "127.0.0.1");
    close(peer);
}

TEST_F(NetTest, RefusedConnectArrivesAsConnectWithTheError) {
    const test::RefusingPort refusing;
    const std::uint16_t port = refusing.port();
    Socket s = NewSocket();
    ++depthInCall;
    int rc = Connect(s, Endpoint{Loopback(), port});
    --depthInCall;
    // The call itself reports only that the connect is under way, even though loopback refuses
    // quickly; the refusal comes later, in the message.
    ASSERT_EQ(rc, SocketError);
    EXPECT_EQ(LastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(RunUntil([] { return Count(FD_CONNECT) == 1; }));
    Settle();
    // A failed connect brings its one FD_CONNECT and no FD_WRITE or FD_CLOSE after it.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].error, WSAECONNREFUSED);
}

TEST_F(NetTest, ReadIsRedeliveredWhileDataRemainsAndCloseComesAfterTheData) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    std::string payload(10000, 'p');
    // The pattern repeats every 26 bytes, which does not divide the 1000-byte chunk, so swapped
    // chunks would change the text.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    SendAll(peer, payload);
    close(peer);  // orderly close right behind the data
    readChunk = 1000;
    ASSERT_TRUE(RunUntil([] { return Count(FD_CLOSE) == 1; }));
    Settle();
    EXPECT_EQ(received, payload);
    // 10000 bytes at 1000 per read need ten notifications or more.
    EXPECT_GE(Count(FD_READ), 10);
    EXPECT_EQ(Count(FD_CLOSE), 1);
    EXPECT_EQ(notes.back().event, FD_CLOSE);
    EXPECT_EQ(notes.back().error, 0);
}

TEST_F(NetTest, AtMostOneReadPendingUntilTheNextRecv) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    SendAll(peer, "first");
    ASSERT_TRUE(RunUntil([] { return Count(FD_READ) == 1; }));
    SendAll(peer, "second");
    SendAll(peer, "third");
    Settle();
    EXPECT_EQ(Count(FD_READ), 1);  // no Recv yet, so no second one

    char buf[4];
    // Recv allows the next FD_READ, but that must come through the loop and not from within this
    // call.
    ++depthInCall;
    EXPECT_EQ(Recv(s, buf, sizeof buf), 4);
    --depthInCall;
    // Four of the five bytes of "first" were taken, so the remaining "t" and the two later sends,
    // 1 + 6 + 5 = 12 bytes, must be announced again.
    ASSERT_TRUE(RunUntil([] { return Count(FD_READ) == 2; }));
    Settle();
    EXPECT_EQ(Count(FD_READ), 2);
    char rest[64];
    EXPECT_EQ(Recv(s, rest, sizeof rest), 12);  // "tsecondthird"
    EXPECT_EQ(std::string(rest, 12), "tsecondthird");
    Settle();
    EXPECT_EQ(Count(FD_READ), 2);  // drained: nothing more
    close(peer);
}

TEST_F(NetTest, QueuedReadMadeStaleByARecvIsDropped) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    Settle();
    notes.clear();
    SendAll(peer, "data");
    // Let the data arrive, then queue an action ahead of the harvest: the action
    // reads everything, so the FD_READ harvested in the same round must not arrive.
    pollfd p{s, POLLIN, 0};
    // Polling outside the loop makes sure that the data is there while no FD_READ has been
    // harvested yet.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    long got = -1;
    action = [&] {
        char buf[16];
        got = Recv(s, buf, sizeof buf);
    };
    PostMessage(window, WM_ACTION, 0, 0);
    EventLoop::Instance().DispatchReady();
    Settle();
    // It starts at -1, so 4 shows that the action ran and took the data; without that, the missing
    // FD_READ would prove nothing.
    EXPECT_EQ(got, 4);
    EXPECT_EQ(Count(FD_READ), 0);
    close(peer);
}

TEST_F(NetTest, WriteComesBackAfterWouldBlockWhenRoomFrees) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    Settle();
    notes.clear();
    std::string chunk(256 * 1024, 'w');
    std::size_t sent = 0;
    // The peer reads nothing, so the buffers fill and Send fails. The count is just a bound
    // against running on without end.
    for (int i = 0; i < 10000; ++i) {
        long n = Send(s, chunk.data(), chunk.size());
        if (n == SocketError) break;
        // A Send may take part of the chunk, so what it reports is summed, not the chunk size.
        sent += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(LastError(), WSAEWOULDBLOCK);
    Settle();
    EXPECT_EQ(Count(FD_WRITE), 0);  // nothing before room frees
    std::size_t drained = 0;
    std::string buf(1 << 20, '\0');
    // Takes everything that was sent, so the send buffer is surely empty and there is room to
    // announce. The loop does not turn meanwhile.
    while (drained < sent) {
        ASSERT_TRUE(WaitReadable(peer));
        ssize_t n = recv(peer, buf.data(), buf.size(), 0);
        ASSERT_GT(n, 0);
        drained += static_cast<std::size_t>(n);
    }
    ASSERT_TRUE(RunUntil([] { return Count(FD_WRITE) == 1; }));
    Settle();
    EXPECT_EQ(Count(FD_WRITE), 1);
    close(peer);
}

TEST_F(NetTest, ResetArrivesAsCloseWithConnectionReset) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    // Linger with a zero timeout makes the close below send a reset in place of an orderly end.
    linger hard{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(peer);
    readChunk = 100;
    ASSERT_TRUE(RunUntil([] { return Count(FD_CLOSE) == 1; }));
    Settle();
    // The error must not produce a second FD_CLOSE.
    EXPECT_EQ(Count(FD_CLOSE), 1);
    EXPECT_EQ(notes.back().error, WSAECONNRESET);
}

TEST_F(NetTest, EachPendingConnectionIsAnnouncedAndAcceptedSocketsInheritTheSelection) {
    Socket server = NewSocket();
    ASSERT_EQ(Bind(server, Endpoint{Loopback(), 0}), 0);
    ASSERT_EQ(Listen(server, 5), 0);
    Endpoint local;
    ASSERT_EQ(GetLocalEndpoint(server, &local), 0);
    // Both peers connect before the loop turns, so two connections wait together and each needs
    // its own FD_ACCEPT.
    int a = ConnectPeer(local.port);
    int b = ConnectPeer(local.port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    SendAll(a, "from a");  // already waiting when the socket is accepted
    acceptOnNotify = true;
    readChunk = 64;
    // No AsyncSelect is called on the accepted sockets: the bytes arrive only if they took over
    // the listener's window and events, and if data that came before the accept is announced too.
    ASSERT_TRUE(RunUntil([] { return accepted.size() == 2 && received.size() == 6; }));
    Settle();
    EXPECT_EQ(Count(FD_ACCEPT, server), 2);
    EXPECT_EQ(received, "from a");
    SendAll(b, "from b");
    ASSERT_TRUE(RunUntil([] { return received.size() == 12; }));
    // Data must be reported under the accepted socket's number, not the listener's.
    for (auto& n : notes) {
        if (n.event == FD_READ) {
            EXPECT_NE(n.socket, server);
        }
    }
    close(a);
    close(b);
    ASSERT_TRUE(RunUntil([&] { return Count(FD_CLOSE) == 2; }));
}

TEST_F(NetTest, NoNotificationReachesASocketNumberClosedAndReused) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    Settle();
    notes.clear();
    SendAll(peer, "late");
    pollfd p{s, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    Socket reused = InvalidSocket;
    action = [&] {
        // Runs before the FD_READ harvested in the same round is delivered.
        CloseSocket(s);
        Forget(s);
        // The system gives out the lowest free descriptor number, so the new socket normally gets
        // the one just closed, which is the case to be tested.
        reused = NewSocket();
    };
    PostMessage(window, WM_ACTION, 0, 0);
    EventLoop::Instance().DispatchReady();
    Settle();
    EXPECT_EQ(reused, s) << "the descriptor number was not reused; the case is weaker";
    // Neither the old socket's data nor an event of the new, unconnected one may show up.
    EXPECT_TRUE(notes.empty());
    close(peer);
}

TEST_F(NetTest, DatagramsAreAnnouncedOneByOneAndALongOneIsCutWithMessageTooLong) {
    Socket u = NewSocket(Datagram);
    ASSERT_EQ(Bind(u, Endpoint{Loopback(), 0}), 0);
    Endpoint local;
    ASSERT_EQ(GetLocalEndpoint(u, &local), 0);
    int maxSize = 0;
    EXPECT_EQ(GetMaxMessageSize(u, &maxSize), 0);
    // 65535 less 20 bytes of IP header and 8 of UDP header.
    EXPECT_EQ(maxSize, 65507);
    int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Loopback();
    to.sin_port = htons(local.port);
    sendto(peer, "0123456789", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sendto(peer, "xyz", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(RunUntil([] { return Count(FD_READ) == 1; }));
    // Counts the next datagram only, 10 bytes and not the 13 that are waiting in both.
    EXPECT_EQ(PendingBytes(u), 10);
    char buf[4];
    Endpoint from;
    // Four bytes fit and the other six are lost with the datagram. The call fails, yet it fills
    // the buffer and the sender's address, and it lets the next datagram be announced.
    EXPECT_EQ(RecvFrom(u, buf, sizeof buf, false, &from), SocketError);
    EXPECT_EQ(LastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(DottedText(from.address), "127.0.0.1");
    ASSERT_TRUE(RunUntil([] { return Count(FD_READ) == 2; }));  // the second datagram
    EXPECT_EQ(RecvFrom(u, buf, sizeof buf, false, &from), 3);
    Settle();
    EXPECT_EQ(Count(FD_READ), 2);
    // The peer did not bind; its first sendto gave it a port, which arrives in from and makes the
    // answer possible.
    EXPECT_EQ(SendTo(u, "back", 4, Endpoint{Loopback(), from.port}), 4);
    ASSERT_TRUE(WaitReadable(peer));
    EXPECT_EQ(recv(peer, buf, sizeof buf, 0), 4);
    close(peer);
}

TEST_F(NetTest, CallsOnBadSocketsFailWithSocketCodes) {
    char buf[4];
    EXPECT_EQ(Recv(-1, buf, 4), SocketError);
    EXPECT_EQ(LastError(), WSAENOTSOCK);
    EXPECT_EQ(AsyncSelect(-1, window, WM_SOCKET, FD_ALL), SocketError);
    EXPECT_EQ(CreateSocket(7), InvalidSocket);
    Socket s = NewSocket();
    EXPECT_EQ(Send(s, "x", 1), SocketError);
    // Never connected is told apart from a closed sending side: 10057 here, against the 10058 that
    // EPIPE maps to.
    EXPECT_EQ(LastError(), WSAENOTCONN);
    Socket t = NewSocket();
    ASSERT_EQ(Bind(t, Endpoint{Loopback(), 0}), 0);
    ASSERT_EQ(Listen(t, 5), 0);
    Endpoint local;
    GetLocalEndpoint(t, &local);
    EXPECT_EQ(Bind(s, Endpoint{Loopback(), local.port}), SocketError);
    EXPECT_EQ(LastError(), WSAEADDRINUSE);
    // With no connection waiting, Accept returns at once and does not block.
    EXPECT_EQ(Accept(t, nullptr), InvalidSocket);
    EXPECT_EQ(LastError(), WSAEWOULDBLOCK);
}

TEST(NetAddressTest, DottedAddressesAndLookups) {
    bool ok = false;
    EXPECT_EQ(ParseDottedAddress("127.0.0.1", &ok), htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(ok);
    // This valid address has all bits set, the value inet_addr also returns for failure, so only
    // the flag can tell the two apart.
    EXPECT_EQ(ParseDottedAddress("255.255.255.255", &ok), 0xFFFFFFFFu);
    EXPECT_TRUE(ok);
    for (const char* bad : {"", "example", "1.2.3.4.5", "300.1.1.1"}) {
        ParseDottedAddress(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }
    // The bytes 0A 00 01 02 read as 10, 0, 1 and 2.
    EXPECT_EQ(DottedText(htonl(0x0A000102)), "10.0.1.2");
    std::uint32_t a = 0;
    EXPECT_TRUE(LookupHost("127.0.0.1", &a));
    EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(LookupHost("localhost", &a));
    EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(LookupHost("", &a));
    EXPECT_FALSE(LocalHostName(&ok).empty());
    EXPECT_TRUE(ok);
}

// Received bytes reach the file at the offset asked for, also when the file
// cannot take spliced pages (an append-only file) and they go by copy.
TEST_F(NetTest, ReceiveToFileWritesTheBytesEvenWhereSpliceIsRefused) {
    for (bool append : {false, true}) {
        SCOPED_TRACE(append);
        PeerListener listener;
        Socket s;
        int peer = ConnectedPair(&s, listener);
        std::string payload(300000, 'x');
        // The pattern repeats every 251 bytes, which divides no page size, so a page written in
        // the wrong place would show.
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 251);
        SendAll(peer, payload);
        close(peer);

        char path[] = "/tmp/parvelio-recvtofile-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        if (append) {
            // mkstemp opens without O_APPEND, so the file is opened again with it. Linux then
            // appends whatever the offset says, which agrees here because the file starts empty
            // and at follows its end.
            close(fd);
            fd = open(path, O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
        }
        const platform::files::FileHandle file = platform::files::AdoptDescriptor(fd);
        std::int64_t at = 0;
        for (int round = 0; round < 1000 && at < static_cast<std::int64_t>(payload.size()); ++round) {
            pollfd p{s, POLLIN, 0};
            poll(&p, 1, 1000);
            int fileError = 0;
            const long n = RecvToFile(s, file, at, 1 << 20, &fileError);
            // Nothing was moved, so the same offset is tried again after the next poll. The round
            // limit keeps a stuck socket from looping without end.
            if (n == SocketError && LastError() == platform::WSAEWOULDBLOCK) continue;
            ASSERT_GT(n, 0) << fileError << " " << LastError();
            at += n;
        }
        platform::files::Close(file);
        // One byte more than expected, so a file that is too long is noticed as well.
        std::string written(payload.size() + 1, '\0');
        const int in = open(path, O_RDONLY);
        const ssize_t got = read(in, written.data(), written.size());
        close(in);
        unlink(path);
        ASSERT_EQ(got, static_cast<ssize_t>(payload.size()));
        written.resize(static_cast<std::size_t>(got));
        // Compared as a bool so that a failure does not print 300000 bytes twice.
        EXPECT_TRUE(written == payload);
    }
}

// Running out of descriptors once (no pipe for the splice) fails that receive
// with a clear code; the receives after it work again.
TEST_F(NetTest, ReceiveToFileRecoversFromATimeWithoutDescriptors) {
    PeerListener listener;
    Socket s;
    int peer = ConnectedPair(&s, listener);
    const std::string payload(5000, 'p');
    SendAll(peer, payload);
    close(peer);
    char path[] = "/tmp/parvelio-recvtofile-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const platform::files::FileHandle file = platform::files::AdoptDescriptor(fd);
    // With data already waiting, the failure below comes from the missing descriptors and not from
    // an empty socket.
    ASSERT_TRUE(WaitReadable(s));
    // A thread of its own has no pipe yet: it must make one while none can be had.
    std::thread([&] {
        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        // Finds the lowest free number. As the limit it blocks each new descriptor: if it is 9,
        // only 0 to 8 are allowed, and those are in use.
        const int lowest = open("/dev/null", O_RDONLY);
        close(lowest);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &tight);
        int fileError = 0;
        const long failed = RecvToFile(s, file, 0, 1 << 20, &fileError);
        // Saved before the calls that follow can change it, and checked after the limit is
        // restored, since the limit covers the whole process.
        const int error = LastError();
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(failed, SocketError);
        EXPECT_EQ(error, 10024);  // too many open files
        // The failure is charged to the socket side; the file did nothing wrong.
        EXPECT_EQ(fileError, 0);
        // Starts from 0 again: the failed call must not have consumed bytes, or the total would
        // stay below 5000.
        std::int64_t at = 0;
        for (int round = 0; round < 100 && at < static_cast<std::int64_t>(payload.size()); ++round) {
            const long n = RecvToFile(s, file, at, 1 << 20, &fileError);
            if (n == SocketError && LastError() == platform::WSAEWOULDBLOCK) continue;
            ASSERT_GT(n, 0) << LastError();
            at += n;
        }
        EXPECT_EQ(at, static_cast<std::int64_t>(payload.size()));
    }).join();
    platform::files::Close(file);
    unlink(path);
}
