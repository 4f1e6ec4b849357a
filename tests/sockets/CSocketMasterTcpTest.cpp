/*
 * Checks the TCP behaviour of CSocketMaster objects, against each other and against plain POSIX
 * sockets, over the loopback address. Each object reports to a Recorder, which logs events as text
 * and can run a test's code inside an event. Connections, arrivals and closes are reported while
 * the event loop runs, so tests start something, wait for a condition, then compare states and the
 * exact log. The groups cover connecting and accepting, errors and argument checks, reading,
 * sending in pieces, and releasing or closing an object within its own event.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "AllocationCounter.h"
#include "SocketTestSupport.h"
#include "platform/MessageBox.h"
#include "sockets/CSocketMaster.h"
#include "sockets/modSocketMaster.h"
#include "support/RefusingPort.h"

namespace sockets::test {
namespace {

using Ptr = std::shared_ptr<CSocketMaster>;

// Runs call and compares each part of the SocketException it must raise; returning normally is a
// failure too. The source is the method that raised, which can differ from the one called: Bind
// reports an unsuitable port as CSocketMaster.BindInternal.
template <class F>
void ExpectRaise(F call, int number, const std::string& source, const std::string& description) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << number << " from " << source;
    } catch (const SocketException& e) {
        EXPECT_EQ(e.Number, number) << source;
        EXPECT_EQ(e.Source, source);
        EXPECT_EQ(e.Description, description) << source;
        EXPECT_STREQ(e.what(), description.c_str());
    }
}

// Below, these texts go with fixed numbers: 40020 for this one, 40014 for BadArgument, 40018 for
// Unsupported and 40006 for WrongState.
const std::string InvalidOperation = "Invalid operation at current state";
const std::string BadArgument =
    "The argument passed to a function was not in the correct format or in the specified range.";
const std::string Unsupported = "Unsupported variant type.";
const std::string WrongState = "Wrong protocol or connection state for the requested transaction or request";

Ptr NewObject(Recorder& events) {
    Ptr o = CSocketMaster::Create();
    // The object gets a bare address and no ownership, so tests declare a Recorder before the
    // object that reports to it; it is then destroyed later.
    o->SetListener(&events);
    return o;
}

// A listening object on 127.0.0.1 whose requests are accepted into server,
// and a client object connected to it.
struct ObjectPair {
    Recorder listenEvents, serverEvents, clientEvents;
    Ptr listener, server, client;
    std::string callerIPDuringRequest;
    // Starts at -1, so a request event that never ran cannot pass for port 0.
    std::int32_t callerPortDuringRequest = -1;

    void Listen() {
        listener = NewObject(listenEvents);
        // Port 0 lets the system choose a free port; LocalPort() tells which one it was.
        listener->Bind(0, "127.0.0.1");
        listener->Listen();
        listenEvents.onConnectionRequest = [this](std::int32_t id) {
            // The listener shows the caller's address only during the event, so it is copied here
            // for later checks.
            callerIPDuringRequest = listener->RemoteHostIP();
            callerPortDuringRequest = listener->RemotePort();
            // Accept needs a closed object of its own, since the listener goes on listening.
            server = NewObject(serverEvents);
            server->Accept(id);
        };
    }
    void Connect() {
        Listen();
        client = NewObject(clientEvents);
        client->Connect("127.0.0.1", listener->LocalPort());
        // Both conditions are needed: the client can learn of its connection before the listener
        // has handled the request, or after.
        ASSERT_TRUE(WaitFor([this] { return server && clientEvents.Has("Connect"); }));
    }
};

TEST(TcpObjects, ConnectAcceptAndSendBothWays) {
    ObjectPair p;
    p.Listen();
    EXPECT_EQ(p.listener->State(), SocketState::Listening);
    const std::int32_t port = p.listener->LocalPort();
    EXPECT_GT(port, 0);
    p.client = NewObject(p.clientEvents);
    std::string ipAtConnect, localIPAtConnect;
    std::int32_t portAtConnect = -1, localPortAtConnect = -1;
    p.clientEvents.onConnect = [&] {
        ipAtConnect = p.client->RemoteHostIP();
        portAtConnect = p.client->RemotePort();
        localIPAtConnect = p.client->LocalIP();
        localPortAtConnect = p.client->LocalPort();
    };
    p.client->Connect("127.0.0.1", port);
    EXPECT_EQ(p.client->State(), SocketState::Connecting);  // a dotted address skips resolution
    // Connect returns before any event is raised, even on loopback.
    EXPECT_TRUE(p.clientEvents.log.empty());
    ASSERT_TRUE(WaitFor([&] { return p.server && p.clientEvents.Has("Connect"); }));

    EXPECT_EQ(p.client->State(), SocketState::Connected);
    EXPECT_EQ(ipAtConnect, "127.0.0.1");  // known before the event fires
    EXPECT_EQ(portAtConnect, port);
    EXPECT_EQ(localIPAtConnect, "127.0.0.1");
    EXPECT_GT(localPortAtConnect, 0);
    EXPECT_EQ(p.client->RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(p.client->RemotePort(), port);
    EXPECT_EQ(p.client->RemoteHost(), "");
    EXPECT_EQ(p.client->LocalIP(), "127.0.0.1");
    EXPECT_EQ(p.server->State(), SocketState::Connected);
    EXPECT_EQ(p.server->RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(p.server->RemotePort(), p.client->LocalPort());
    EXPECT_EQ(p.server->LocalPort(), port);
    EXPECT_EQ(p.callerIPDuringRequest, "127.0.0.1");
    EXPECT_EQ(p.callerPortDuringRequest, p.client->LocalPort());
    EXPECT_EQ(p.listener->State(), SocketState::Listening);
    EXPECT_EQ(p.listener->RemoteHostIP(), "");  // its own earlier values are back
    EXPECT_EQ(p.listener->RemotePort(), 0);
    // The registry holds accepted sockets that nobody has taken yet; with the only one taken over,
    // it is gone.
    EXPECT_FALSE(modSocketMaster::AcceptRegistryExists());

    p.client->SendData("hello");
    ASSERT_TRUE(WaitFor([&] { return p.server->BytesReceived() == 5; }));
    DataValue got;
    p.server->GetData(got, vbString);
    EXPECT_EQ(got, DataValue::Text("hello"));
    EXPECT_EQ(p.server->BytesReceived(), 0);

    // The length is given because the first byte is a zero, which would end a plain C string. The
    // bytes must arrive unchanged.
    const std::string binary("\0\x01\xFF\r\n", 5);
    p.server->SendData(DataValue::ByteArray(binary));
    ASSERT_TRUE(WaitFor([&] { return p.client->BytesReceived() == 5; }));
    DataValue bytes;
    p.client->GetData(bytes);
    // Without a requested kind, an empty value receives a byte array, not text.
    EXPECT_EQ(bytes.Kind(), vbByteArray);
    EXPECT_EQ(bytes.Bytes(), binary);
    // "SendProgress 5 0" means 5 bytes sent and 0 left.
    EXPECT_EQ(p.clientEvents.log, (std::vector<std::string>{"Connect", "SendProgress 5 0", "SendComplete",
                                                             "DataArrival 5"}));
}

TEST(TcpObjects, CloseFromTheClientLeavesUnreadBytesCounted) {
    ObjectPair p;
    p.Connect();
    p.client->SendData("tail");
    // Closing straight after the send must not lose the 4 bytes: the peer sees them first and the
    // close after.
    p.client->CloseSck();
    EXPECT_EQ(p.client->State(), SocketState::Closed);
    ASSERT_TRUE(WaitFor([&] { return p.serverEvents.Has("CloseSck"); }));
    EXPECT_EQ(p.serverEvents.log, (std::vector<std::string>{"DataArrival 4", "CloseSck"}));
    EXPECT_EQ(p.server->State(), SocketState::Closing);
    EXPECT_EQ(p.server->BytesReceived(), 4);
    DataValue d;
    // Once the peer has closed, reading is refused although 4 bytes are still counted. A listener
    // that wants them has to read inside DataArrival.
    ExpectRaise([&] { p.server->GetData(d); }, 40006, "CSocketMaster.GetData", WrongState);
    p.server->CloseSck();
    EXPECT_EQ(p.server->State(), SocketState::Closed);
}

// A held socket takes nothing in; released, it reads what came meanwhile,
// and the peer's close still comes after the last byte.
TEST(TcpObjects, AHeldReceiveTakesNothingUntilReleased) {
    ObjectPair p;
    p.Connect();
    p.server->HoldReceive(true);
    p.client->SendData("held");
    // Gives the loop time to deliver the bytes, which it would do here if the hold failed.
    Settle();
    EXPECT_FALSE(p.serverEvents.Has("DataArrival 4"));
    p.client->SendData(" back");
    p.client->CloseSck();
    Settle();
    EXPECT_TRUE(p.serverEvents.log.empty()) << ::testing::PrintToString(p.serverEvents.log);
    p.server->HoldReceive(false);
    ASSERT_TRUE(WaitFor([&] { return p.serverEvents.Has("CloseSck"); }));
    // Both sends come in as one arrival after the release: 4 + 5 = 9 bytes, then the close.
    EXPECT_EQ(p.serverEvents.log, (std::vector<std::string>{"DataArrival 9", "CloseSck"}));
}

TEST(TcpObjects, CloseFromTheServerAndWhatCloseSckResets) {
    ObjectPair p;
    p.Connect();
    const std::int32_t port = p.listener->LocalPort();
    p.server->CloseSck();
    ASSERT_TRUE(WaitFor([&] { return p.clientEvents.Has("CloseSck"); }));
    EXPECT_EQ(p.client->State(), SocketState::Closing);
    // In Closing the object still owns its socket; its own CloseSck gives that up.
    EXPECT_NE(p.client->LocalPort(), 0);
    p.client->CloseSck();
    EXPECT_EQ(p.client->State(), SocketState::Closed);
    EXPECT_EQ(p.client->SocketHandle(), -1);
    EXPECT_EQ(p.client->RemoteHostIP(), "");
    EXPECT_EQ(p.client->BytesReceived(), 0);
    EXPECT_EQ(p.client->LocalPort(), 0);  // back to the local port field
    EXPECT_EQ(p.client->RemoteHost(), "");  // as the connection left it
    // The remote address is cleared, but the remote port stays as it was.
    EXPECT_EQ(p.client->RemotePort(), port);
    p.client->CloseSck();  // twice: nothing
    EXPECT_EQ(p.client->State(), SocketState::Closed);
    EXPECT_EQ(p.clientEvents.log, (std::vector<std::string>{"Connect", "CloseSck"}));
}

TEST(TcpObjects, AnIgnoredConnectionRequestIsClosed) {
    Recorder listenEvents, clientEvents;
    Ptr listener = NewObject(listenEvents);
    listener->Bind(0, "127.0.0.1");
    listener->Listen();
    Ptr client = NewObject(clientEvents);
    client->Connect("127.0.0.1", listener->LocalPort());
    // Nothing handles the request, so after the event the caller is dropped and sees a close.
    ASSERT_TRUE(WaitFor([&] { return clientEvents.Has("CloseSck"); }));
    EXPECT_EQ(listenEvents.log, std::vector<std::string>{"ConnectionRequest"});
    EXPECT_EQ(listener->State(), SocketState::Listening);
    EXPECT_FALSE(modSocketMaster::AcceptRegistryExists());
    EXPECT_FALSE(modSocketMaster::IsSocketRegistered(listenEvents.requests.at(0)));
    // The two left are the listener and the client.
    EXPECT_EQ(modSocketMaster::LiveObjectCount(), 2);  // the holding object went
}

TEST(TcpObjects, AThrowingConnectionRequestHandlerStillRejectsAndReleases) {
    Recorder listenEvents, clientEvents, busyEvents;
    Ptr listener = NewObject(listenEvents);
    listener->Bind(0, "127.0.0.1");
    listener->Listen();
    Ptr busy = NewObject(busyEvents);
    busy->Bind(0, "127.0.0.1");  // not closed: Accept on it throws
    // The exception leaves the event handler, and the clean-up after the event must happen all the
    // same: the caller is closed and its handle unregistered.
    listenEvents.onConnectionRequest = [&](std::int32_t id) { busy->Accept(id); };
    Ptr client = NewObject(clientEvents);
    client->Connect("127.0.0.1", listener->LocalPort());
    ASSERT_TRUE(WaitFor([&] { return clientEvents.Has("CloseSck"); }));
    EXPECT_EQ(listenEvents.log.front(), "ConnectionRequest");
    EXPECT_EQ(listener->State(), SocketState::Listening);
    EXPECT_FALSE(modSocketMaster::AcceptRegistryExists());
    EXPECT_FALSE(modSocketMaster::IsSocketRegistered(listenEvents.requests.at(0)));
    // The three left are the listener, the busy object and the client.
    EXPECT_EQ(modSocketMaster::LiveObjectCount(), 3);  // the holding object went
}

TEST(TcpObjects, AcceptHandsOverWhatTheHoldingObjectTookIn) {
    Recorder listenEvents, serverEvents;
    Ptr listener = NewObject(listenEvents);
    listener->Bind(0, "127.0.0.1");
    listener->Listen();
    Ptr server;
    std::string early;
    serverEvents.onDataArrival = [&](std::int32_t) {
        // Starting from an empty text makes GetData deliver text, since the kind already held
        // decides.
        DataValue d = DataValue::Text("");
        server->GetData(d);
        early = std::string(d.Bytes());
    };
    listenEvents.onConnectionRequest = [&](std::int32_t id) {
        // The listener lets messages run before deciding: the holding
        // object meanwhile reads the caller's bytes and its close.
        const auto holder = modSocketMaster::GetAcceptedSocketObject(id);
        ASSERT_TRUE(holder);
        EXPECT_TRUE(holder->IsHolding());
        // The nested loop has a deadline, so a holding object that never reaches Closing fails the
        // test and does not hang it.
        const auto deadline = std::chrono::steady_clock::now() + Timeout;
        while (holder->State() != SocketState::Closing && std::chrono::steady_clock::now() < deadline) {
            platform::EventLoop::Instance().RunOnce(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(holder->BytesReceived(), 5);
        // The server is assigned before Accept because Accept raises DataArrival before it
        // returns, and that handler uses the server.
        server = NewObject(serverEvents);
        server->Accept(id);
        // Checked right after Accept, so the arrival and the close that the holding object had
        // seen must both be raised again within the call.
        EXPECT_EQ(serverEvents.log, (std::vector<std::string>{"DataArrival 5", "CloseSck"}));
    };
    // The kernel completes the handshake from the listen queue, so this can return before the
    // listener has handled anything.
    const int peer = PosixConnect(static_cast<std::uint16_t>(listener->LocalPort()));
    PosixWriteAll(peer, "early");
    // Ends only the peer's sending; its descriptor stays open until the end of the test.
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(WaitFor([&] { return server != nullptr; }));
    EXPECT_EQ(early, "early");
    EXPECT_EQ(server->State(), SocketState::Closing);
    close(peer);
}

TEST(TcpObjects, AgainstPlainPosixPeers) {
    // Object client, POSIX server.
    const int listenFd = PosixListen();
    Recorder clientEvents;
    Ptr client = NewObject(clientEvents);
    client->Connect("127.0.0.1", static_cast<std::int32_t>(PortOf(listenFd)));
    // The POSIX side can accept before the object has seen its own Connect event.
    const int accepted = PosixAccept(listenFd);
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(WaitFor([&] { return clientEvents.Has("Connect"); }));
    PosixWriteAll(accepted, "from posix");
    ASSERT_TRUE(WaitFor([&] { return client->BytesReceived() == 10; }));
    client->SendData("from object");
    EXPECT_EQ(PosixReadWhileLooping(accepted, 11), "from object");
    close(accepted);
    ASSERT_TRUE(WaitFor([&] { return clientEvents.Has("CloseSck"); }));
    DataValue d;
    // The same rule against a plain peer: its close ends reading.
    ExpectRaise([&] { client->GetData(d); }, 40006, "CSocketMaster.GetData", WrongState);
    close(listenFd);

    // POSIX client, object server.
    ObjectPair p;
    p.Listen();
    const int peer = PosixConnect(static_cast<std::uint16_t>(p.listener->LocalPort()));
    ASSERT_TRUE(WaitFor([&] { return p.server != nullptr; }));
    // What the object calls its remote port is the peer's own local port.
    EXPECT_EQ(p.server->RemotePort(), PortOf(peer));
    PosixWriteAll(peer, "ping");
    ASSERT_TRUE(WaitFor([&] { return p.server->BytesReceived() == 4; }));
    p.server->SendData("pong");
    EXPECT_EQ(PosixReadWhileLooping(peer, 4), "pong");
    close(peer);
}

TEST(TcpObjects, AnIpv6PeerWithItsAddressesInIpv6Text) {
    const int listenFd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listenFd, 4), 0);
    socklen_t length = sizeof address;
    // The zeroed port let the system choose; this reads the choice back for the client.
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::int32_t port = ntohs(address.sin6_port);
    // The brackets are the form used in URLs. Both spellings must connect, and the address reads
    // back without brackets.
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        Recorder events;
        Ptr client = NewObject(events);
        client->Connect(host, port);
        const int accepted = PosixAccept(listenFd);
        ASSERT_GE(accepted, 0);
        ASSERT_TRUE(WaitFor([&] { return events.Has("Connect"); }));
        EXPECT_EQ(client->RemoteHostIP(), "::1");
        EXPECT_EQ(client->LocalIP(), "::1");
        EXPECT_EQ(client->RemotePort(), port);
        PosixWriteAll(accepted, "six");
        ASSERT_TRUE(WaitFor([&] { return client->BytesReceived() == 3; }));
        close(accepted);
    }
    close(listenFd);
}

TEST(TcpObjects, ARefusedConnectionIsAnErrorAndNeverConnect) {
    Recorder events;
    Ptr client = NewObject(events);
    const ::test::RefusingPort refusing;
    client->Connect("127.0.0.1", static_cast<std::int32_t>(refusing.port()));
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    // Runs the loop further, so a Connect or second error raised after the first would appear in
    // the log compared next.
    Settle();
    EXPECT_EQ(events.log, std::vector<std::string>{"Error 10061"});
    const ErrorEvent& e = events.errors[0];
    EXPECT_EQ(e.description, "Connection refused.");
    EXPECT_EQ(e.source, "CSocketMaster.PostSocket");
    EXPECT_EQ(e.sCode, 0);
    EXPECT_EQ(e.helpFile, "");
    EXPECT_EQ(e.helpContext, 0);
    // The flag arrives set, so nothing is displayed unless the listener clears it.
    EXPECT_TRUE(e.cancelDisplay);
    EXPECT_EQ(client->State(), SocketState::Error);
    ExpectRaise([&] { client->Connect(); }, 40020, "CSocketMaster.Connect", InvalidOperation);
    client->CloseSck();  // only CloseSck leaves Error
    EXPECT_EQ(client->State(), SocketState::Closed);
}

TEST(TcpObjects, ClearingCancelDisplayShowsTheErrorText) {
    std::vector<std::pair<std::string, std::string>> shown;
    // The hook collects the box's text and title, so no window opens during the test.
    platform::SetMessageBoxHook([&](const std::string& text, const std::string& title) { shown.emplace_back(text, title); });
    Recorder events;
    events.onError = [](ErrorEvent& e) {
        e.cancelDisplay = false;
        e.description = "changed by the listener";
    };
    Ptr client = NewObject(events);
    const ::test::RefusingPort refusing;
    client->Connect("127.0.0.1", static_cast<std::int32_t>(refusing.port()));
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    platform::SetMessageBoxHook({});
    ASSERT_EQ(shown.size(), 1u);
    // The box shows the object's own text: of the listener's changes only the cleared flag takes
    // effect, not the new description.
    EXPECT_EQ(shown[0].first, "Connection refused.");
    EXPECT_EQ(shown[0].second, "CSocketMaster.PostSocket");
}

TEST(TcpObjects, AHostNameGoesThroughResolution) {
    ObjectPair p;
    p.Listen();
    p.client = NewObject(p.clientEvents);
    p.client->Connect("localhost", std::to_string(p.listener->LocalPort()));  // a port as text
    EXPECT_EQ(p.client->State(), SocketState::ResolvingHost);
    // Waiting for an error as well ends the wait early if the name lookup fails.
    ASSERT_TRUE(WaitFor([&] { return p.clientEvents.Has("Connect") || !p.clientEvents.errors.empty(); }));
    EXPECT_EQ(p.clientEvents.log, std::vector<std::string>{"Connect"});
    // The listener is bound to this IPv4 address alone, so the name has to lead there.
    EXPECT_EQ(p.client->RemoteHostIP(), "127.0.0.1");
}

TEST(TcpObjects, ANameThatDoesNotResolveIsHostNotFound) {
    Recorder events;
    Ptr client = NewObject(events);
    // An empty label: the resolver refuses it without asking any name server.
    client->Connect("nohost..invalid", 80);
    EXPECT_EQ(client->State(), SocketState::ResolvingHost);
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    // A failed lookup has its own number and source, unlike the refused connection's 10061 from
    // PostSocket.
    EXPECT_EQ(events.log, std::vector<std::string>{"Error 11001"});
    EXPECT_EQ(events.errors[0].description, "Host not found.");
    EXPECT_EQ(events.errors[0].source, "CSocketMaster.ConnectToIP");
    EXPECT_EQ(client->State(), SocketState::Error);
}

TEST(TcpObjects, CloseSckWhileResolvingDropsTheReply) {
    Recorder events;
    Ptr client = NewObject(events);
    client->Connect("localhost", 9);
    // Closed before the loop has run, so the reply to the lookup can only come to a closed object.
    client->CloseSck();
    EXPECT_EQ(client->State(), SocketState::Closed);
    // A longer wait gives that reply time to arrive, so an empty log shows it was dropped.
    Settle(std::chrono::milliseconds(300));
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(client->State(), SocketState::Closed);
}

TEST(TcpObjects, AReplyToAnotherRequestDoesNotDriveTheConnection) {
    ObjectPair p;
    p.Listen();
    p.client = NewObject(p.clientEvents);
    p.client->Connect("localhost", p.listener->LocalPort());
    ASSERT_EQ(p.client->State(), SocketState::ResolvingHost);
    // As a reply to a request cancelled too late would arrive.
    p.client->WndProc(modSocketMaster::MessageWindow(), modSocketMaster::ResolutionMessage, 0x7FFFFFF0, 0);
    // The message carried a number that is not this object's request, so the state must not move;
    // the real reply still connects afterwards.
    EXPECT_EQ(p.client->State(), SocketState::ResolvingHost);
    ASSERT_TRUE(WaitFor([&] { return p.clientEvents.Has("Connect"); }));
    EXPECT_EQ(p.clientEvents.log, std::vector<std::string>{"Connect"});
}

TEST(TcpObjects, StateAndArgumentChecks) {
    Recorder events;
    Ptr o = NewObject(events);
    DataValue d;
    ExpectRaise([&] { o->SendData("x"); }, 40006, "CSocketMaster.SendData", WrongState);
    ExpectRaise([&] { o->GetData(d); }, 40006, "CSocketMaster.GetData", WrongState);
    ExpectRaise([&] { o->PeekData(d); }, 40006, "CSocketMaster.PeekData", WrongState);
    ExpectRaise([&] { o->Connect("127.0.0.1", 0); }, 40014, "CSocketMaster.Connect", BadArgument);
    // The limits are tried from both sides: Connect takes 1 to 65535.
    ExpectRaise([&] { o->Connect("127.0.0.1", 65536); }, 40014, "CSocketMaster.Connect", BadArgument);
    // A port may be text, but only a number as text; otherwise the kind is refused, not the range.
    ExpectRaise([&] { o->Connect("127.0.0.1", "http"); }, 40018, "CSocketMaster.Connect", Unsupported);
    ExpectRaise([&] { o->SetRemotePort(65536); }, 40014, "CSocketMaster.RemotePort", BadArgument);
    ExpectRaise([&] { o->SetLocalPort(-1); }, 40014, "CSocketMaster.LocalPort", BadArgument);
    ExpectRaise([&] { o->Bind("x"); }, 40018, "CSocketMaster.BindInternal", Unsupported);
    ExpectRaise([&] { o->Bind(70000); }, 40014, "CSocketMaster.BindInternal", BadArgument);
    // A local address that cannot be resolved shares the number of a bad argument but has a text
    // of its own.
    ExpectRaise([&] { o->Bind(0, "nohost..invalid"); }, 40014, "CSocketMaster.BindInternal", "Invalid argument");
    EXPECT_EQ(o->State(), SocketState::Closed);
    EXPECT_EQ(o->SocketHandle(), -1);  // checks come before any socket is made
    EXPECT_EQ(o->RemotePort(), 0);     // a raising setter changes nothing
    EXPECT_EQ(o->LocalPort(), 0);
    o->SetRemotePort(0);  // the setter takes 0, Connect does not
    o->SetTag("free text");
    EXPECT_EQ(o->Tag(), "free text");

    const int listenFd = PosixListen();
    o->Connect("127.0.0.1", static_cast<std::int32_t>(PortOf(listenFd)));
    // The loop does not run again until the checks below are done, so the object stays in
    // Connecting for all of them.
    EXPECT_EQ(o->State(), SocketState::Connecting);
    ExpectRaise([&] { o->Connect(); }, 40020, "CSocketMaster.Connect", InvalidOperation);
    ExpectRaise([&] { o->SetProtocol(SocketProtocol::UDP); }, 40020, "CSocketMaster.Protocol", InvalidOperation);
    ExpectRaise([&] { o->SetRemoteHost("x"); }, 40020, "CSocketMaster.RemoteHost", InvalidOperation);
    // Port 1 is in range, so this error comes from the state and not from the value.
    ExpectRaise([&] { o->SetRemotePort(1); }, 40020, "CSocketMaster.RemotePort", InvalidOperation);
    ExpectRaise([&] { o->SetLocalPort(1); }, 40020, "CSocketMaster.LocalPort", InvalidOperation);
    ExpectRaise([&] { o->Bind(); }, 40020, "CSocketMaster.Bind", InvalidOperation);
    ExpectRaise([&] { o->Listen(); }, 40020, "CSocketMaster.Listen", InvalidOperation);
    ExpectRaise([&] { o->Accept(3); }, 40020, "CSocketMaster.Accept", InvalidOperation);
    // The refused change to UDP left the protocol as it was.
    EXPECT_EQ(o->Protocol(), SocketProtocol::TCP);

    const int accepted = PosixAccept(listenFd);
    ASSERT_TRUE(WaitFor([&] { return events.Has("Connect"); }));
    PosixWriteAll(accepted, "abc");
    ASSERT_TRUE(WaitFor([&] { return o->BytesReceived() == 3; }));
    ExpectRaise([&] { o->GetData(d, vbString, -1); }, 40014, "CSocketMaster.GetData", BadArgument);
    ExpectRaise([&] { o->PeekData(d, vbString, -1); }, 40014, "CSocketMaster.PeekData", BadArgument);
    ExpectRaise([&] { o->GetData(d, 9); }, 40018, "CSocketMaster.RecvData", Unsupported);
    ExpectRaise([&] { o->SendData(DataValue()); }, 40018, "CSocketMaster.SendData", Unsupported);
    // None of the refused reads and sends above used up a byte.
    EXPECT_EQ(o->BytesReceived(), 3);
    close(accepted);
    close(listenFd);
}

TEST(TcpObjects, AcceptOfAHandleThatBelongsToAnotherObject) {
    ObjectPair p;
    p.Connect();
    Recorder events;
    Ptr other = NewObject(events);
    // The handle is already registered to the client, so it is not up for acceptance, and other
    // must not keep it.
    ExpectRaise([&] { other->Accept(p.client->SocketHandle()); }, 40006, "CSocketMaster.Accept", WrongState);
    EXPECT_EQ(other->SocketHandle(), -1);
    EXPECT_EQ(other->State(), SocketState::Closed);
    other.reset();  // must not close the client's socket
    // A send that still arrives proves that the client's socket survived the release of other.
    p.client->SendData("still");
    ASSERT_TRUE(WaitFor([&] { return p.server->BytesReceived() == 5; }));
}

TEST(TcpObjects, ListenBindsToTheLocalPortFirst) {
    Recorder events;
    Ptr o = NewObject(events);
    const std::uint16_t port = UnusedPort();
    o->SetLocalPort(port);
    // Without a Bind before it, Listen binds to the port set above.
    o->Listen();
    EXPECT_EQ(o->State(), SocketState::Listening);
    EXPECT_EQ(o->LocalPort(), port);
    const int peer = PosixConnect(port);
    ASSERT_TRUE(WaitFor([&] { return events.Has("ConnectionRequest"); }));
    close(peer);
}

// ---- reading ----

struct PosixServedClient {
    // Members are built in order: the socket listens before the constructor connects, and events
    // outlives the client that reports to it.
    int listenFd = PosixListen();
    int peer = -1;
    Recorder events;
    Ptr client = NewObject(events);

    PosixServedClient() {
        client->Connect("127.0.0.1", static_cast<std::int32_t>(PortOf(listenFd)));
        peer = PosixAccept(listenFd);
        WaitFor([&] { return events.Has("Connect"); });
    }
    ~PosixServedClient() {
        if (peer >= 0) close(peer);
        close(listenFd);
    }
    void Feed(const std::string& bytes, std::int32_t expectTotal) {
        // Writes from the peer, then runs the loop until the client's unread total matches. That
        // total includes what was there already: 8 bytes on top of 2 are awaited as 10.
        PosixWriteAll(peer, bytes);
        // The client is tested for null because a listener's code may release it while the loop
        // runs.
        WaitFor([&] { return client && client->BytesReceived() == expectTotal; });
    }
};

TEST(TcpReading, ReadsByKindLengthAndPeek) {
    PosixServedClient s;
    ASSERT_GE(s.peer, 0);
    s.Feed("ab", 2);
    DataValue d;
    s.client->GetData(d, vbLong);  // 4 bytes needed, 2 there: nothing happens
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(s.client->BytesReceived(), 2);
    s.Feed("cdefghij", 10);
    EXPECT_EQ(s.events.log.back(), "DataArrival 10");  // counts both reads
    EXPECT_EQ(s.events.Count("DataArrival"), 2);

    DataValue five;
    // A length below what is there takes that many bytes from the front: "abcde" goes, "fghij"
    // stays.
    s.client->GetData(five, vbString, 5);
    EXPECT_EQ(five, DataValue::Text("abcde"));
    EXPECT_EQ(s.client->BytesReceived(), 5);
    DataValue peeked;
    // Peeking copies and leaves the count at 5.
    s.client->PeekData(peeked, vbString);
    EXPECT_EQ(peeked, DataValue::Text("fghij"));
    EXPECT_EQ(s.client->BytesReceived(), 5);
    DataValue big = DataValue::Text("x");
    s.client->PeekData(big, vbLong, 100);  // the kind Data holds wins; maxLen above what is there
    EXPECT_EQ(big, DataValue::Text("fghij"));
    DataValue whole;
    s.client->GetData(whole, std::nullopt, "not a number");  // such a maxLen means everything
    EXPECT_EQ(whole, DataValue::ByteArray("fghij"));
    EXPECT_EQ(s.client->BytesReceived(), 0);
    // With nothing to read, the old content is still replaced, by an empty value of the kind it
    // held.
    DataValue none = DataValue::Text("old");
    s.client->GetData(none);
    EXPECT_EQ(none, DataValue::Text(""));

    // A Long takes the first four bytes, lowest first, so 01 02 03 04 reads as 0x04030201. The
    // fifth, 0x2A, is left for the Byte read: 42.
    const std::string number("\x01\x02\x03\x04\x2A", 5);
    s.Feed(number, 5);
    DataValue n;
    s.client->GetData(n, vbLong);
    EXPECT_EQ(n, DataValue::Long(0x04030201));
    DataValue b;
    s.client->GetData(b, vbByte);
    EXPECT_EQ(b, DataValue::Byte(42));
    DataValue zero = DataValue::ByteArray("keep?");
    s.Feed("zz", 2);
    // A length of 0 empties the value and takes nothing; 2 bytes remain.
    s.client->GetData(zero, std::nullopt, 0);
    EXPECT_EQ(zero, DataValue::ByteArray(""));
    EXPECT_EQ(s.client->BytesReceived(), 2);
}

TEST(TcpReading, TakingTheWholeBufferMovesItRatherThanCopying) {
    PosixServedClient s;
    std::string body(200000, '\0');
    // The pattern repeats every 253 bytes and so does not line up with power-of-two blocks; a lost
    // or swapped block changes the content.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
    s.Feed(body, static_cast<std::int32_t>(body.size()));
    DataValue taken;
    const std::size_t before = AllocatedBytes();
    s.client->GetData(taken, vbString);
    if (AllocationsCounted()) {
        // A copy would request at least 200000 bytes, while the limit leaves room for small
        // bookkeeping allocations.
        EXPECT_LT(AllocatedBytes() - before, 1024u);
    }
    // Compared as a truth value, so a failure does not print 200000 bytes.
    EXPECT_TRUE(taken.Bytes() == body);
    EXPECT_EQ(s.client->BytesReceived(), 0);
    // A part of the buffer is a copy, and the rest stays.
    s.Feed("abcdef", 6);
    DataValue part;
    s.client->GetData(part, vbString, 4);
    EXPECT_EQ(part, DataValue::Text("abcd"));
    EXPECT_EQ(s.client->BytesReceived(), 2);
}

// ---- sending ----

TEST(TcpSending, ALargeSendLeavesInPiecesAndEndsWithProgressThenComplete) {
    PosixServedClient s;
    ASSERT_GE(s.peer, 0);
    std::string data(16 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
    // Drops the Connect entry, so the log now starts with the send's own events.
    s.events.log.clear();
    s.client->SendData(DataValue::ByteArray(data));
    // The peer is not reading: the first flush stops at a full socket.
    ASSERT_EQ(s.events.log.size(), 1u);
    long long sentFirst = 0, leftFirst = 0;
    // Reads the two numbers back from the log text: bytes sent so far, then bytes left.
    ASSERT_EQ(std::sscanf(s.events.log[0].c_str(), "SendProgress %lld %lld", &sentFirst, &leftFirst), 2);
    EXPECT_GT(sentFirst, 0);
    EXPECT_GT(leftFirst, 0);
    // What left and what remains must add up to the 16 MiB handed in.
    EXPECT_EQ(sentFirst + leftFirst, static_cast<long long>(data.size()));
    EXPECT_EQ(s.events.Count("SendComplete"), 0);
    s.client->SendData("tail");  // a send already waits: this only appends
    EXPECT_EQ(s.events.log.size(), 1u);
    s.client->SendData("");  // nothing at all
    EXPECT_EQ(s.events.log.size(), 1u);

    // The extra 4 are the appended "tail", which must follow the large block in order.
    const std::string got = PosixReadWhileLooping(s.peer, data.size() + 4);
    ASSERT_EQ(got.size(), data.size() + 4);
    EXPECT_TRUE(got == data + "tail");
    ASSERT_TRUE(WaitFor([&] { return s.events.Has("SendComplete"); }));
    // At least three entries: the first progress, one or more after the peer began reading, and
    // the completion.
    ASSERT_GE(s.events.log.size(), 3u);
    EXPECT_EQ(s.events.log.back(), "SendComplete");
    const std::string& last = s.events.log[s.events.log.size() - 2];
    // The last progress before the completion must report nothing left.
    EXPECT_EQ(last.substr(last.size() - 2), " 0");
    EXPECT_EQ(s.events.Count("SendComplete"), 1);
    // The progress events together account for both sends, each byte counted once.
    EXPECT_EQ(s.events.progressSent, static_cast<std::int64_t>(data.size() + 4));
}

// ---- lifetime: a listener releasing or closing the object inside an event ----

TEST(TcpLifetime, ReleasedInsideDataArrival) {
    PosixServedClient s;
    // Drops the last owner while the object is still raising its event, so it has to stay alive
    // until the handler has returned.
    s.events.onDataArrival = [&](std::int32_t) { s.client.reset(); };
    PosixWriteAll(s.peer, "bye");
    ASSERT_TRUE(WaitFor([&] { return s.client == nullptr; }));
    EXPECT_EQ(PosixReadWhileLooping(s.peer, 1), "");  // the release closed the socket
    EXPECT_EQ(modSocketMaster::LiveObjectCount(), 0);
    // The message window is shared by the objects and goes with the last of them.
    EXPECT_EQ(modSocketMaster::MessageWindow(), 0u);
}

TEST(TcpLifetime, ClosedInsideDataArrival) {
    PosixServedClient s;
    s.events.onDataArrival = [&](std::int32_t) { s.client->CloseSck(); };
    PosixWriteAll(s.peer, "bye");
    ASSERT_TRUE(WaitFor([&] { return s.client->State() == SocketState::Closed; }));
    // Bytes written after the close must raise nothing; the log ends with the 3 that came before.
    PosixWriteAll(s.peer, "more");
    Settle();
    EXPECT_EQ(s.events.log, (std::vector<std::string>{"Connect", "DataArrival 3"}));
}

TEST(TcpLifetime, ReleasedInsideError) {
    Recorder events;
    Ptr client = NewObject(events);
    events.onError = [&](ErrorEvent&) { client.reset(); };
    const ::test::RefusingPort refusing;
    client->Connect("127.0.0.1", static_cast<std::int32_t>(refusing.port()));
    ASSERT_TRUE(WaitFor([&] { return client == nullptr; }));
    EXPECT_EQ(events.errors.size(), 1u);
    EXPECT_EQ(modSocketMaster::LiveObjectCount(), 0);
}

TEST(TcpLifetime, ReleasedInsideConnectAndInsideConnectionRequest) {
    ObjectPair p;
    p.Listen();
    // Replaces the accepting handler that Listen installed, so the request finds its listener gone
    // and the accepted socket has no taker.
    p.listenEvents.onConnectionRequest = [&](std::int32_t) { p.listener.reset(); };
    p.client = NewObject(p.clientEvents);
    p.clientEvents.onConnect = [&] { p.client.reset(); };
    p.client->Connect("127.0.0.1", p.listener->LocalPort());
    ASSERT_TRUE(WaitFor([&] { return !p.listener && !p.client; }));
    // Gives the holding object time to go as well; only then can the count below be 0.
    Settle();
    EXPECT_EQ(modSocketMaster::LiveObjectCount(), 0);
    EXPECT_FALSE(modSocketMaster::AcceptRegistryExists());
}

TEST(TcpLifetime, ReleasedInsideSendProgressEndsTheFlush) {
    PosixServedClient s;
    s.events.onSendProgress = [&](std::int32_t, std::int32_t) { s.client.reset(); };
    // The handler empties s.client in the middle of the call, so the call goes through a plain
    // pointer that owns nothing.
    CSocketMaster* raw = s.client.get();
    raw->SendData(std::string(8 * 1024 * 1024, 'x'));  // the object lives until this returns
    EXPECT_EQ(s.client, nullptr);
    // One progress event for 8 MiB: the flush has to notice the release and not go round again.
    EXPECT_EQ(s.events.Count("SendProgress"), 1);
    EXPECT_EQ(modSocketMaster::LiveObjectCount(), 0);
}

TEST(TcpLifetime, ClosedInsideSendProgressEndsTheFlush) {
    PosixServedClient s;
    s.events.onSendProgress = [&](std::int32_t, std::int32_t) { s.client->CloseSck(); };
    s.client->SendData(std::string(8 * 1024 * 1024, 'x'));
    EXPECT_EQ(s.events.Count("SendProgress"), 1);
    // Closing drops what was still waiting to be sent, so no completion is reported.
    EXPECT_EQ(s.events.Count("SendComplete"), 0);
    EXPECT_EQ(s.client->State(), SocketState::Closed);
}

}  // namespace
}  // namespace sockets::test
