/*
 * Exercises CSocketMaster in UDP mode against plain POSIX sockets on loopback, and finally two
 * such objects against each other. Each test attaches a Recorder, sets a destination or binds,
 * then runs the loop through the wait helpers. Incoming datagrams are read inside the
 * onDataArrival hook, because a datagram still unread when the hook returns is dropped. The hooks
 * store results in locals, which are checked once the wait has ended.
 */
#include <gtest/gtest.h>

#include "SocketTestSupport.h"
#include "sockets/CSocketMaster.h"
#include "sockets/modSocketMaster.h"

namespace sockets::test {
namespace {

using Ptr = std::shared_ptr<CSocketMaster>;

// Binding to port 0 lets the system pick a free port, which tests read back with PortOf. The
// caller closes the descriptor.
int PosixUdp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

void PosixSendTo(int fd, std::uint16_t port, const std::string& datagram) {
    sockaddr_in to = Loopback(port);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Waits (running the loop) for one datagram; empty after the timeout.
std::string PosixRecv(int fd) {
    std::string got;
    WaitFor([&] {
        // Polls with a zero timeout so that recv is called only when something waits and the loop
        // keeps turning.
        if (!Readable(fd, 0)) return false;
        char buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // An empty datagram or a failed recv also gives an empty string, so an empty result does
        // not prove a timeout.
        got.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        return true;
    });
    return got;
}

// The listener is passed by address, so the Recorder must outlive its use by the object. Tests
// declare it first because locals are destroyed in reverse order.
Ptr UdpObject(Recorder& events) {
    Ptr o = CSocketMaster::Create();
    o->SetListener(&events);
    o->SetProtocol(SocketProtocol::UDP);
    return o;
}

TEST(Udp, SendDataSendsOneDatagramAndLeavesTheObjectOpen) {
    const int peer = PosixUdp();
    Recorder events;
    Ptr o = UdpObject(events);
    o->SetRemoteHost("127.0.0.1");
    o->SetRemotePort(PortOf(peer));
    o->SendData("abc");
    EXPECT_EQ(o->State(), SocketState::Open);
    EXPECT_EQ(PosixRecv(peer), "abc");
    EXPECT_FALSE(Readable(peer, 50));  // exactly one datagram
    // -2 as a 16-bit value is 0xFFFE, sent low byte first as FE FF.
    o->SendData(DataValue::Integer(-2));
    EXPECT_EQ(PosixRecv(peer), std::string("\xFE\xFF", 2));
    // Leaves time for a late event to show up; checking the log at once could miss it.
    Settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(events.log.empty());  // no progress or complete for datagrams
    close(peer);
}

// No handshake takes place: the state is Open as soon as Connect returns, and no event follows.
TEST(Udp, ConnectOnlySetsTheDestination) {
    const int peer = PosixUdp();
    Recorder events;
    Ptr o = UdpObject(events);
    o->Connect("127.0.0.1", static_cast<std::int32_t>(PortOf(peer)));
    EXPECT_EQ(o->State(), SocketState::Open);
    o->SetRemoteHost("127.0.0.1");  // allowed in any state for datagrams
    o->SendData("x");
    EXPECT_EQ(PosixRecv(peer), "x");
    Settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(events.log.empty());
    close(peer);
}

TEST(Udp, AReceivedDatagramIsAnnouncedAndReadByKind) {
    const int peer = PosixUdp();
    Recorder events;
    Ptr o = UdpObject(events);
    o->Bind(0, "127.0.0.1");
    EXPECT_EQ(o->State(), SocketState::Open);
    DataValue first;
    int raised = 0;
    events.onDataArrival = [&](std::int32_t) {
        EXPECT_EQ(o->BytesReceived(), 10);
        try {
            // Takes 4 of the 10 bytes, 01 00 00 00, giving 1. The value is stored even though the
            // call then throws 10040 for the 6 bytes that did not fit.
            o->GetData(first, vbLong);
        } catch (const SocketException& e) {
            raised = e.Number;
            EXPECT_EQ(e.Source, "CSocketMaster.RecvData");
            EXPECT_EQ(e.Description, "Message too long.");
        }
    };
    // The explicit length of 10 is needed because the text holds zero bytes and would otherwise
    // end after the first byte.
    PosixSendTo(peer, static_cast<std::uint16_t>(o->LocalPort()), std::string("\x01\x00\x00\x00rest!!", 10));
    ASSERT_TRUE(WaitFor([&] { return events.Has("DataArrival 10"); }));
    EXPECT_EQ(first, DataValue::Long(1));
    EXPECT_EQ(raised, 10040);
    // Receiving fills in the sender's IP and port but leaves RemoteHost alone.
    EXPECT_EQ(o->RemoteHost(), "");
    EXPECT_EQ(o->RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(o->RemotePort(), PortOf(peer));
    // The 6 bytes left over are discarded with their datagram, not kept for another read.
    EXPECT_EQ(o->BytesReceived(), 0);
    close(peer);
}

TEST(Udp, DatagramsReadInsideTheEventAreAllKept) {
    const int peer = PosixUdp();
    Recorder events;
    Ptr o = UdpObject(events);
    o->Bind(0, "127.0.0.1");
    std::vector<std::string> got;
    events.onDataArrival = [&](std::int32_t) {
        DataValue d;
        o->GetData(d, vbString);
        got.emplace_back(d.Bytes());
    };
    // The loop does not run between these sends, so several datagrams can be queued before the
    // first event.
    for (const char* d : {"one", "two", "three"}) PosixSendTo(peer, static_cast<std::uint16_t>(o->LocalPort()), d);
    ASSERT_TRUE(WaitFor([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
    close(peer);
}

TEST(Udp, AnAnnouncedDatagramLeftUnreadIsDropped) {
    const int peer = PosixUdp();
    Recorder events;
    Ptr o = UdpObject(events);
    o->Bind(0, "127.0.0.1");
    std::string second;
    events.onDataArrival = [&](std::int32_t) {
        // The Recorder logs an event before calling the hook, so the count is 1 for "first", which
        // is left unread here.
        if (events.Count("DataArrival") < 2) return;
        DataValue d;
        o->GetData(d, vbString);
        second = std::string(d.Bytes());
    };
    PosixSendTo(peer, static_cast<std::uint16_t>(o->LocalPort()), "first");
    PosixSendTo(peer, static_cast<std::uint16_t>(o->LocalPort()), "second");
    ASSERT_TRUE(WaitFor([&] { return !second.empty(); }));
    EXPECT_EQ(second, "second");
    // The second size is 6, not 11: unread bytes are not added to the next datagram.
    EXPECT_EQ(events.log, (std::vector<std::string>{"DataArrival 5", "DataArrival 6"}));
    close(peer);
}

TEST(Udp, ReadsWithMaxLenZeroOrOutsideOpen) {
    const int peer = PosixUdp();
    Recorder events;
    Ptr o = UdpObject(events);
    DataValue d;
    try {
        // The object is not open before Bind, so even a read with nothing waiting throws.
        o->GetData(d);
        ADD_FAILURE();
    } catch (const SocketException& e) {
        EXPECT_EQ(e.Number, 40006);
        EXPECT_EQ(e.Source, "CSocketMaster.GetData");
    }
    o->Bind(0, "127.0.0.1");
    o->GetData(d);  // nothing waiting: nothing happens
    EXPECT_TRUE(d.IsEmpty());
    int raised = 0;
    events.onDataArrival = [&](std::int32_t) {
        // Later arrivals must not touch d or raised, which hold the outcome of the first read.
        if (events.Count("DataArrival") > 1) return;
        // Starts from a non-empty value to show that the failing read overwrites it.
        d = DataValue::Text("old");
        try {
            o->GetData(d, vbString, 0);
        } catch (const SocketException& e) {
            raised = e.Number;
        }
    };
    PosixSendTo(peer, static_cast<std::uint16_t>(o->LocalPort()), "dropped");
    PosixSendTo(peer, static_cast<std::uint16_t>(o->LocalPort()), "next");
    ASSERT_TRUE(WaitFor([&] { return events.Count("DataArrival") == 2; }));
    EXPECT_EQ(raised, 10040);
    // The result is an empty byte array, although vbString was asked for.
    EXPECT_EQ(d, DataValue::ByteArray(""));
    EXPECT_EQ(events.log.back(), "DataArrival 4");  // "dropped" is gone, "next" was not eaten
    close(peer);
}

TEST(Udp, ObjectsTalkToEachOther) {
    Recorder aEvents, bEvents;
    Ptr a = UdpObject(aEvents);
    Ptr b = UdpObject(bEvents);
    a->Bind(0, "127.0.0.1");
    b->Bind(0, "127.0.0.1");
    a->SetRemoteHost("127.0.0.1");
    a->SetRemotePort(b->LocalPort());
    std::string atB, atA;
    bEvents.onDataArrival = [&](std::int32_t) {
        DataValue d;
        b->GetData(d, vbString);
        atB = std::string(d.Bytes());
        // Only the host needs setting, since the arrival has already pointed RemotePort at the
        // sender.
        b->SetRemoteHost(b->RemoteHostIP());  // answer the sender
        b->SendData("pong");
    };
    aEvents.onDataArrival = [&](std::int32_t) {
        DataValue d;
        a->GetData(d, vbString);
        atA = std::string(d.Bytes());
    };
    a->SendData("ping");
    // Waiting for atA is enough, as "pong" is sent only after atB has been filled.
    ASSERT_TRUE(WaitFor([&] { return !atA.empty(); }));
    EXPECT_EQ(atB, "ping");
    EXPECT_EQ(atA, "pong");
    EXPECT_EQ(b->RemotePort(), a->LocalPort());
}

}  // namespace
}  // namespace sockets::test
