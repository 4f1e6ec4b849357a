/*
 * Checks the state that all socket objects of the process share: the socket and resolution tables,
 * the service that lives as long as any object does, and the message window that carries
 * notifications. It also covers the error texts and word conversions. Posting only queues a
 * notification; it is delivered when WaitFor or Settle runs the event loop, and goes to the object
 * registered for that handle. Because the state is global, each test must leave no object alive,
 * and table tests begin with FreshTables.
 */
#include "sockets/modSocketMaster.h"

#include <gtest/gtest.h>

#include "SocketTestSupport.h"
#include "platform/Window.h"
#include "sockets/CSocketMaster.h"

namespace sockets::test {
namespace {

namespace mod = modSocketMaster;

// Stand-ins for object identities; the tables never dereference them.
CSocketMaster* Id(std::uintptr_t n) { return reinterpret_cast<CSocketMaster*>(n * 16); }

// With no object alive, one object coming and going stops the service,
// which cuts the tables back to empty.
void FreshTables() {
    // An object still alive here would keep the service running after the temporary one goes, and
    // the tables would keep their old entries.
    ASSERT_EQ(mod::LiveObjectCount(), 0);
    { auto o = CSocketMaster::Create(); }
    ASSERT_EQ(mod::SocketTableCount(), 0);
    ASSERT_EQ(mod::ResolutionTableCount(), 0);
}

TEST(WinsockErrorText, GivesTheTextOfEveryKnownCodeAndUnknownOtherwise) {
    // The last five rows probe the fallback: zero, two gaps in the list, a number far above it and
    // a negative one.
    const std::pair<int, const char*> cases[] = {
        {10004, "Interrupted function call."},
        {10013, "Permission denied."},
        {10022, "Invalid argument."},
        {10035, "Resource temporarily unavailable."},
        {10040, "Message too long."},
        {10047, "Address family not supported by protocol family."},
        {10048, "Address already in use."},
        {10049, "Cannot assign requested address."},
        {10053, "Software caused connection abort."},
        {10054, "Connection reset by peer."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10065, "No route to host."},
        {10067, "Too many processes."},
        {10091, "Network subsystem is unavailable."},
        {10092, "Winsock.dll version out of range."},
        {10093, "Successful WSAStartup not yet performed."},
        {11001, "Host not found."},
        {11002, "Nonauthoritative host not found."},
        {11003, "This is a nonrecoverable error."},
        {11004, "Valid name, no data record of requested type."},
        {0, "Unknown error."},
        {10059, "Unknown error."},  // between listed codes
        {10062, "Unknown error."},
        {40006, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(mod::WinsockErrorText(code), text) << code;
}

TEST(WordConversions, KeepTheBitsAndTheRanges) {
    // The high half is 0x8001, which must come out as 32769 and not as a negative number.
    EXPECT_EQ(mod::HiWord(static_cast<std::int32_t>(0x80010000u)), 32769);
    EXPECT_EQ(mod::HiWord(-1), 65535);
    EXPECT_EQ(mod::HiWord(0x0002FFFF), 2);
    EXPECT_EQ(mod::LoWord(65535), 65535);
    EXPECT_EQ(mod::LoWord(-1), 65535);
    EXPECT_EQ(mod::LoWord(0x12345678), 0x5678);
    EXPECT_EQ(mod::UnsignedWord(-1), 65535);
    // Negative words gain 65536: -32768 becomes 32768, and -1 becomes 65535. SignedWord goes the
    // other way, so 65535 becomes -1 and 32767 stays as it is.
    EXPECT_EQ(mod::UnsignedWord(-32768), 32768);
    EXPECT_EQ(mod::UnsignedWord(80), 80);
    EXPECT_EQ(mod::SignedWord(65535), -1);
    EXPECT_EQ(mod::SignedWord(32768), -32768);
    EXPECT_EQ(mod::SignedWord(32767), 32767);
    EXPECT_EQ(mod::SignedWord(0), 0);
    // These lie just outside 0 to 65535. Both must throw with Number 6; returning normally is
    // reported by ADD_FAILURE.
    for (int bad : {65536, -1}) {
        try {
            mod::SignedWord(bad);
            ADD_FAILURE() << bad;
        } catch (const SocketException& e) {
            EXPECT_EQ(e.Number, 6);
        }
    }
    EXPECT_EQ(mod::TextFromPointer("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(mod::TextFromPointer(nullptr), "");
}

TEST(DispatcherTables, FreeSlotsAreReusedBeforeTheTableGrows) {
    FreshTables();
    // Slots count from 1, so the handles 101, 102 and 103 take slots 1 to 3.
    mod::PutSocketSlot(101, Id(1));
    mod::PutSocketSlot(102, Id(2));
    mod::PutSocketSlot(103, Id(3));
    EXPECT_EQ(mod::SocketTableCount(), 3);
    mod::FreeSocketSlot(102);
    EXPECT_EQ(mod::SocketTableCount(), 3);  // freeing never shrinks
    // A free slot is marked by handle -1 and a null object, and it still counts towards the
    // table's size.
    EXPECT_EQ(mod::SocketTableSlot(2), std::make_pair(-1, static_cast<CSocketMaster*>(nullptr)));
    mod::PutSocketSlot(104, Id(4));
    EXPECT_EQ(mod::SocketTableCount(), 3);
    EXPECT_EQ(mod::SocketTableSlot(2), std::make_pair(104, Id(4)));
    // Slot 2 was refilled by 104, so no slot is free and 105 has to open slot 4.
    mod::PutSocketSlot(105, Id(5));
    EXPECT_EQ(mod::SocketTableCount(), 4);
    EXPECT_EQ(mod::SocketTableSlot(4), std::make_pair(105, Id(5)));
    // The Id values point at no real object, so their entries are taken out again before the test
    // ends.
    for (int h : {101, 103, 104, 105}) mod::FreeSocketSlot(h);
}

TEST(DispatcherTables, AHandleAlreadyThereWithNoFreeSlotBeforeItChangesNothing) {
    FreshTables();
    mod::PutSocketSlot(201, Id(1));
    mod::PutSocketSlot(202, Id(2));
    // With no free slot on the way, the search meets 202 in slot 2 and stops there, neither adding
    // an entry nor replacing the object.
    mod::PutSocketSlot(202, Id(9));
    EXPECT_EQ(mod::SocketTableCount(), 2);
    EXPECT_EQ(mod::SocketTableSlot(2), std::make_pair(202, Id(2)));  // the earlier object keeps it
    mod::FreeSocketSlot(201);
    mod::FreeSocketSlot(202);
}

TEST(DispatcherTables, AFreeSlotBeforeAnExistingHandleTakesItTwice) {
    FreshTables();
    mod::PutSocketSlot(301, Id(1));
    mod::PutSocketSlot(302, Id(2));
    mod::FreeSocketSlot(301);
    // The free slot 1 comes before the existing entry in slot 2, so it is filled and the handle is
    // now listed twice with different objects.
    mod::PutSocketSlot(302, Id(7));
    EXPECT_EQ(mod::SocketTableSlot(1), std::make_pair(302, Id(7)));
    EXPECT_EQ(mod::SocketTableSlot(2), std::make_pair(302, Id(2)));
    mod::ReassignSocket(302, Id(8));  // the first slot holding it
    EXPECT_EQ(mod::SocketTableSlot(1), std::make_pair(302, Id(8)));
    EXPECT_EQ(mod::SocketTableSlot(2), std::make_pair(302, Id(2)));
    mod::FreeSocketSlot(302);  // frees the first only
    EXPECT_EQ(mod::SocketTableSlot(1).first, -1);
    EXPECT_EQ(mod::SocketTableSlot(2).first, 302);
    // Each call frees one entry, so the duplicate in slot 2 needs a second one.
    mod::FreeSocketSlot(302);
}

TEST(DispatcherTables, TheResolutionTableFollowsTheSameRules) {
    FreshTables();
    mod::PutResolutionSlot(11, Id(1));
    mod::PutResolutionSlot(12, Id(2));
    mod::UnregisterResolution(11);
    mod::PutResolutionSlot(13, Id(3));
    EXPECT_EQ(mod::ResolutionTableCount(), 2);
    // Request 13 took the slot that 11 gave up, so the count stayed at 2. The explicit type turns
    // the literal into a handle, because pairs compare only when their types match.
    EXPECT_EQ(mod::ResolutionTableSlot(1), std::make_pair<platform::net::RequestHandle>(13, Id(3)));
    mod::UnregisterResolution(12);
    mod::UnregisterResolution(13);
}

TEST(DispatcherTables, ServiceStopResetsTheCounts) {
    FreshTables();
    {
        // The keeper is the only object, so the end of this block stops the service. Neither entry
        // is freed by hand; the stop alone must bring both counts to zero.
        auto keeper = CSocketMaster::Create();
        mod::PutSocketSlot(401, Id(1));
        mod::PutResolutionSlot(41, Id(1));
        EXPECT_EQ(mod::SocketTableCount(), 1);
    }
    EXPECT_FALSE(mod::ServiceStarted());
    EXPECT_EQ(mod::SocketTableCount(), 0);
    EXPECT_EQ(mod::ResolutionTableCount(), 0);
}

TEST(SocketService, StartsWithTheFirstObjectAndStopsWithTheLast) {
    ASSERT_EQ(mod::LiveObjectCount(), 0);
    EXPECT_FALSE(mod::ServiceStarted());
    auto a = CSocketMaster::Create();
    EXPECT_TRUE(mod::ServiceStarted());
    EXPECT_EQ(mod::LiveObjectCount(), 1);
    auto b = CSocketMaster::Create();
    EXPECT_EQ(mod::LiveObjectCount(), 2);
    // One of two objects goes, which must not stop the service; only the count reaching zero does.
    a.reset();
    EXPECT_TRUE(mod::ServiceStarted());
    EXPECT_EQ(mod::LiveObjectCount(), 1);
    b.reset();
    EXPECT_FALSE(mod::ServiceStarted());
    EXPECT_EQ(mod::LiveObjectCount(), 0);
    auto c = CSocketMaster::Create();  // a later object starts it again
    EXPECT_TRUE(mod::ServiceStarted());
}

TEST(MessageWindow, LivesExactlyWhileASocketIsRegistered) {
    auto a = CSocketMaster::Create();
    // Creating an object is not enough to make the window or the registry; the first Bind brings
    // both.
    EXPECT_EQ(mod::MessageWindow(), 0u);
    EXPECT_FALSE(mod::SocketRegistryExists());
    a->Bind(0, "127.0.0.1");
    const platform::WindowHandle first = mod::MessageWindow();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(platform::GetWindowName(first), "SOCKET_WINDOW");
    EXPECT_EQ(platform::GetClassName(first), "STATIC");
    EXPECT_TRUE(mod::RoutingAttached());
    EXPECT_TRUE(mod::IsSocketRegistered(a->SocketHandle()));

    auto b = CSocketMaster::Create();
    b->Bind(0, "127.0.0.1");
    EXPECT_EQ(mod::MessageWindow(), first);  // one window for all
    a->CloseSck();
    // Closing a leaves b registered, so the window has to stay until b closes too.
    EXPECT_EQ(mod::MessageWindow(), first);
    b->CloseSck();
    EXPECT_EQ(mod::MessageWindow(), 0u);
    EXPECT_FALSE(platform::IsWindow(first));
    EXPECT_FALSE(mod::RoutingAttached());
    EXPECT_FALSE(mod::SocketRegistryExists());
    EXPECT_EQ(mod::SocketTableCount(), 0);

    a->Bind(0, "127.0.0.1");
    // The new handle is not compared with the old one; it only has to name a living window.
    EXPECT_NE(mod::MessageWindow(), 0u);
    EXPECT_TRUE(platform::IsWindow(mod::MessageWindow()));
}

TEST(MessageWindow, OtherMessagesGoToThePreviousProcedure) {
    auto a = CSocketMaster::Create();
    // The bind is needed because the window exists only while some socket is registered.
    a->Bind(0, "127.0.0.1");
    // The "STATIC" procedure answers everything with 0; a message for a
    // socket nobody holds is dropped and answered with 0 as well.
    EXPECT_EQ(platform::SendMessage(mod::MessageWindow(), platform::WM_USER + 5, 1, 2), 0);
    EXPECT_EQ(platform::SendMessage(mod::MessageWindow(), mod::SocketMessage, 987654,
                                    platform::net::MakeSelectLParam(platform::net::FD_READ, 0)),
              0);
}

TEST(Routing, ANotificationForAnUnregisteredSocketCallsNobody) {
    // Recorders are declared before the sockets that point to them, so they are destroyed after
    // them.
    Recorder keeperEvents, goneEvents;
    auto keeper = CSocketMaster::Create();  // keeps the window while the other goes
    keeper->SetListener(&keeperEvents);
    keeper->Bind(0, "127.0.0.1");
    auto gone = CSocketMaster::Create();
    gone->SetListener(&goneEvents);
    gone->Bind(0, "127.0.0.1");
    const auto handle = gone->SocketHandle();
    // Queued while the socket is still registered and delivered only in Settle, after CloseSck has
    // removed it. Without the keeper the window would be gone by then, and the test would not
    // reach the lookup.
    platform::PostMessage(mod::MessageWindow(), mod::SocketMessage, static_cast<platform::WParam>(handle),
                          platform::net::MakeSelectLParam(platform::net::FD_CLOSE, 10054));
    gone->CloseSck();
    Settle();
    EXPECT_TRUE(goneEvents.log.empty());
    EXPECT_TRUE(keeperEvents.log.empty());
}

TEST(Routing, APostedNotificationReachesItsObject) {
    Recorder events;
    auto a = CSocketMaster::Create();
    a->SetListener(&events);
    a->Bind(0, "127.0.0.1");
    // The second argument of MakeSelectLParam is the error code. A nonzero one turns the
    // notification into an Error event with that number.
    platform::PostMessage(mod::MessageWindow(), mod::SocketMessage, static_cast<platform::WParam>(a->SocketHandle()),
                          platform::net::MakeSelectLParam(platform::net::FD_CLOSE, 10053));
    EXPECT_TRUE(events.log.empty());  // never inside the post
    ASSERT_TRUE(WaitFor([&] { return !events.errors.empty(); }));
    EXPECT_EQ(events.errors[0].number, 10053);
    EXPECT_EQ(events.errors[0].source, "CSocketMaster.PostSocket");
    EXPECT_EQ(a->State(), SocketState::Error);
}

TEST(Routing, AnObjectReleasedInsideItsEventIsNotTouchedAfterwards) {
    Recorder keeperEvents, events;
    auto keeper = CSocketMaster::Create();
    keeper->SetListener(&keeperEvents);
    keeper->Bind(0, "127.0.0.1");
    auto a = CSocketMaster::Create();
    a->SetListener(&events);
    a->Bind(0, "127.0.0.1");
    // Drops the test's own reference while the object is still raising the event. The recorder
    // outlives it and stores the error after this hook returns, which is why one error is still
    // counted below.
    events.onError = [&](ErrorEvent&) { a.reset(); };
    const auto hwnd = mod::MessageWindow();
    // Two notifications queued for the same socket: the second finds it gone.
    for (int i = 0; i < 2; ++i) {
        platform::PostMessage(hwnd, mod::SocketMessage, static_cast<platform::WParam>(a->SocketHandle()),
                              platform::net::MakeSelectLParam(platform::net::FD_READ, 10054));
    }
    ASSERT_TRUE(WaitFor([&] { return a == nullptr; }));
    // Gives the second notification time to arrive; it must add no further error.
    Settle();
    EXPECT_EQ(events.errors.size(), 1u);
    EXPECT_EQ(mod::LiveObjectCount(), 1);
}

}  // namespace
}  // namespace sockets::test
