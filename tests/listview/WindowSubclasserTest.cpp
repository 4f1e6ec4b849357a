/*
 * Runs WindowSubclasser against platform windows and compares three logs: calls holds what the
 * owner's callback saw, Reached() what got through to the window's own procedure, and boxes the
 * errors reported as message boxes. A test makes an owner, subclasses the window, adds filters and
 * then sends messages, in that order, because filters need an existing subclass. Behaviour inside
 * a callback comes from onMessage, which a test sets for itself. The last test leaves windows
 * aside and calls methods through plain function addresses.
 */
#include "listview/WindowSubclasser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Window.h"

namespace listview {
namespace {

using platform::LParam;
using platform::LResult;
using platform::WindowHandle;
using platform::WParam;
using UserValue = WindowSubclasser::UserValue;

// The logs below show these as decimal numbers: 15 for WM_PAINT and 20 for WM_ERASEBKGND.
constexpr std::uint32_t WM_PAINT = platform::WM_PAINT;
constexpr std::uint32_t WM_ERASEBKGND = platform::WM_ERASEBKGND;

// Messages that reached the window's own procedure, as "hwnd:msg" by order.
std::vector<std::pair<WindowHandle, std::uint32_t>>& Reached() {
    // Static because OriginalProc is a plain function with no fixture to write to. The list
    // therefore lasts from test to test, and SetUp has to clear it.
    static std::vector<std::pair<WindowHandle, std::uint32_t>> reached;
    return reached;
}

LResult OriginalProc(WindowHandle hwnd, std::uint32_t msg, WParam, LParam) {
    Reached().emplace_back(hwnd, msg);
    // Makes the result tell who answered: 115 for WM_PAINT or 120 for WM_ERASEBKGND means that
    // this procedure ran and nobody changed its result.
    return 100 + static_cast<LResult>(msg);
}

// Text comes first and title second, the order of the hook's arguments and of the brace lists in
// the tests.
struct Box {
    std::string text, title;
    bool operator==(const Box&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a Box in a failed
// comparison.
void PrintTo(const Box& box, std::ostream* os) { *os << box.title << " / " << box.text; }

class SubclassTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RegisterWindowClass("SubclassTestWindow", &OriginalProc);
        hwnd = platform::CreateWindow("SubclassTestWindow", "test");
        ASSERT_NE(hwnd, 0u);
        // Comes after CreateWindow, so that messages sent during creation do not count as reached.
        Reached().clear();
        // The hook holds this fixture's address, so TearDown has to take it away again before the
        // fixture dies.
        platform::SetMessageBoxHook([this](const std::string& text, const std::string& title) {
            boxes.push_back({text, title});
        });
    }
    void TearDown() override {
        // The owner goes while the window still exists, so that its subclass ends on a live
        // window. Tests that have already dropped the owner or destroyed the window pass through
        // here too.
        owner.reset();
        platform::DestroyWindow(hwnd);
        platform::SetMessageBoxHook({});
    }

    // An owner whose callback logs every call and then runs onMessage.
    void MakeOwner() {
        WindowSubclasser::CallbackOwner self;
        self.messageCallback = [this](bool before, bool& handled, LResult& returnValue, WindowHandle h,
                                      std::uint32_t msg, WParam w, LParam l, UserValue& user) {
            // Logged before onMessage runs, so "ret" is the value that came in, not the one the
            // test sets.
            calls.push_back(std::string(before ? "before " : "after ") + std::to_string(msg) + " ret " +
                            std::to_string(returnValue));
            // handled, returnValue and user are passed on by reference, so what onMessage assigns
            // takes effect in the subclasser. Tests that only want the log leave onMessage unset.
            if (onMessage) onMessage(before, handled, returnValue, h, msg, w, l, user);
        };
        owner = std::make_unique<WindowSubclasser>("cTestOwner", std::move(self));
    }

    LResult Send(std::uint32_t msg) { return platform::SendMessage(hwnd, msg, 0, 0); }
    // Drops the window handles, for tests in which a single window matters.
    std::vector<std::uint32_t> ReachedMessages() const {
        std::vector<std::uint32_t> msgs;
        for (const auto& [h, m] : Reached()) msgs.push_back(m);
        return msgs;
    }

    WindowHandle hwnd = 0;
    std::unique_ptr<WindowSubclasser> owner;
    WindowSubclasser::MessageCallback onMessage;
    std::vector<std::string> calls;
    std::vector<Box> boxes;
};

TEST_F(SubclassTest, BeforeAndAfterCallsFrameThePreviousProcedure) {
    MakeOwner();
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    owner->ssc_AddFilter(hwnd, WM_PAINT, FILTER_BOTH);
    owner->ssc_AddFilter(hwnd, WM_ERASEBKGND, FILTER_AFTER);
    onMessage = [](bool before, bool&, LResult& ret, WindowHandle, std::uint32_t msg, WParam, LParam, UserValue&) {
        // Changing the result in the after-call replaces what the previous procedure returned: 7
        // instead of 120.
        if (!before && msg == WM_ERASEBKGND) ret = 7;
    };

    EXPECT_EQ(Send(WM_PAINT), 115);
    EXPECT_EQ(Send(WM_ERASEBKGND), 7);
    EXPECT_EQ(Send(0x0113), 100 + 0x0113);  // not listed: straight through
    // A before-call sees 0 because the previous procedure has not run yet; an after-call sees its
    // result.
    EXPECT_EQ(calls, (std::vector<std::string>{"before 15 ret 0", "after 15 ret 115", "after 20 ret 120"}));
    EXPECT_EQ(ReachedMessages(), (std::vector<std::uint32_t>{15, 20, 0x0113}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SubclassTest, HandledKeepsTheMessageFromThePreviousProcedure) {
    MakeOwner();
    // 5 is the starting user value.
    ASSERT_TRUE(owner->ssc_Subclass(hwnd, 5));
    owner->ssc_AddFilter(hwnd, ALL_MESSAGES, FILTER_BOTH);
    onMessage = [](bool before, bool& handled, LResult& ret, WindowHandle, std::uint32_t msg, WParam, LParam,
                   UserValue& user) {
        // A handled message gets no after-call, so the value rises by one for each message: 5
        // becomes 6, then 7.
        ++user;  // lasts for later messages
        if (before && msg == WM_ERASEBKGND) {
            handled = true;
            ret = static_cast<LResult>(user);
        }
    };
    EXPECT_EQ(Send(WM_ERASEBKGND), 6);
    EXPECT_EQ(Send(WM_ERASEBKGND), 7);
    EXPECT_TRUE(Reached().empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"before 20 ret 0", "before 20 ret 0"}));  // no after-call
    EXPECT_EQ(owner->ssc_GetUserValue(hwnd), 7);
    owner->ssc_SetUserValue(hwnd, 40);
    EXPECT_EQ(Send(WM_ERASEBKGND), 41);

    // The previous procedure can still be reached on purpose.
    EXPECT_EQ(owner->ssc_CallPrevious(hwnd, WM_ERASEBKGND, 0, 0), 120);
    EXPECT_EQ(ReachedMessages(), (std::vector<std::uint32_t>{20}));
}

TEST_F(SubclassTest, FailedSubclassesReportUnderTheOwnersName) {
    MakeOwner();
    EXPECT_FALSE(owner->ssc_Subclass(0x7fffffff));
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    owner->ssc_AddFilter(hwnd, WM_PAINT, FILTER_BEFORE);
    // One owner may subclass a window once. Another owner may add its own subclass to the same
    // window, as a later test does.
    EXPECT_FALSE(owner->ssc_Subclass(hwnd));
    WindowSubclasser::CallbackOwner silent;  // offers no message callback
    WindowSubclasser other("cOther", {});
    // The third argument names whose callback to use. The refusal is about the missing callback,
    // not about the window, which another owner already holds.
    EXPECT_FALSE(other.ssc_Subclass(hwnd, 0, &silent));
    EXPECT_EQ(boxes, (std::vector<Box>{{"Invalid window handle.", "Error in cTestOwner.ssc_Subclass"},
                                       {"Window handle is already subclassed.", "Error in cTestOwner.ssc_Subclass"},
                                       {"Callback method not found.", "Error in cOther.ssc_Subclass"}}));
    Send(WM_PAINT);  // the first subclass still works
    EXPECT_EQ(calls, (std::vector<std::string>{"before 15 ret 0"}));
}

TEST_F(SubclassTest, MessageTableSlotsAndOverflow) {
    MakeOwner();
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    // A reference to the live table, so the effect of each zAddMsg and zDelMsg below can be read
    // from it directly.
    MessageTable& table = *owner->BeforeTable(hwnd);

    owner->zAddMsg(10, table);
    owner->zAddMsg(11, table);
    owner->zAddMsg(10, table);  // listed, no free slot before it: nothing changes
    EXPECT_EQ(table.count, 2);
    // Deleting zeroes the slot but leaves count as it is, which is why 12 can go in at entry 0
    // with count still 2.
    owner->zDelMsg(10, table);
    owner->zAddMsg(12, table);  // takes the freed slot
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.entries[0], 12u);

    // None of these numbers is listed yet and no slot is free, so each one raises count by one
    // until the table is full.
    for (std::uint32_t msg = 100; table.count < MSG_ENTRIES; ++msg) owner->zAddMsg(msg, table);
    EXPECT_TRUE(boxes.empty());
    owner->zDelMsg(12, table);
    owner->zAddMsg(500, table);  // the 33rd: refused although slot 1 is free
    EXPECT_EQ(table.count, MSG_ENTRIES);
    EXPECT_EQ(table.entries[0], 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (Box{"Message table overflow. Either increase the value of Const MSG_ENTRIES or use "
                             "ALL_MESSAGES instead of specific message values.",
                             "Error in cTestOwner.zAddMsg"}));

    owner->ssc_AddFilter(hwnd, ALL_MESSAGES, FILTER_BEFORE);
    // ALL_MESSAGES is kept as a count of -1 in place of a list, so even a full table takes it.
    EXPECT_EQ(table.count, -1);
    // This number was never listed; the single call shows that the table now lets everything
    // through.
    Send(0x0400);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SubclassTest, RemovingAMessageThatIsNotListed) {
    MakeOwner();
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    owner->ssc_AddFilter(hwnd, WM_ERASEBKGND, FILTER_BEFORE);
    // The before table holds WM_ERASEBKGND, so WM_PAINT is not found. That is reported, and the
    // table stays as it was.
    owner->ssc_RemoveFilter(hwnd, WM_PAINT, FILTER_BEFORE);
    owner->ssc_AddFilter(hwnd, ALL_MESSAGES, FILTER_AFTER);
    owner->ssc_RemoveFilter(hwnd, 0x0113, FILTER_AFTER);  // a table of ALL_MESSAGES lists no single message
    owner->ssc_RemoveFilter(hwnd, WM_ERASEBKGND, FILTER_BEFORE);
    // The box gives the message number in hexadecimal, so 15 appears as &HF.
    EXPECT_EQ(boxes, (std::vector<Box>{{"Message &HF not found in table.", "Error in cTestOwner.zDelMsg"},
                                       {"Message &H113 not found in table.", "Error in cTestOwner.zDelMsg"}}));
    // The before filter is gone and the ALL_MESSAGES after filter is still in place, hence a
    // single after-call.
    Send(WM_ERASEBKGND);
    EXPECT_EQ(calls, (std::vector<std::string>{"after 20 ret 120"}));
}

TEST_F(SubclassTest, DestroyReachesTheWindowEvenWhenHandled) {
    MakeOwner();
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    owner->ssc_AddFilter(hwnd, ALL_MESSAGES, FILTER_BOTH);
    onMessage = [](bool before, bool& handled, LResult&, WindowHandle, std::uint32_t, WParam, LParam, UserValue&) {
        // Would keep an ordinary message from the window; WM_DESTROY gets through all the same.
        if (before) handled = true;
    };
    ASSERT_TRUE(platform::DestroyWindow(hwnd));
    // The subclass ended after WM_DESTROY: no after-call, WM_NCDESTROY went straight to the window.
    EXPECT_EQ(ReachedMessages(), (std::vector<std::uint32_t>{platform::WM_DESTROY, platform::WM_NCDESTROY}));
    EXPECT_EQ(calls, (std::vector<std::string>{"before 2 ret 0"}));

    // The entry outlives the window, marked as no longer valid. That lets later calls for this
    // handle pass quietly instead of reporting an unknown window.
    ThunkRecord* record = owner->zMap_VFunction(static_cast<std::intptr_t>(hwnd), ThunkKind::Window);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->valid);
    owner->ssc_AddFilter(hwnd, WM_PAINT, FILTER_BEFORE);  // ignored
    owner->ssc_Release(hwnd);                             // only drops the entry
    EXPECT_TRUE(boxes.empty());
    // The first release dropped the entry, so this one finds nothing under the handle and reports
    // it.
    owner->ssc_Release(hwnd);
    EXPECT_EQ(boxes, (std::vector<Box>{{"Thunk type for ID of " + std::to_string(hwnd) + " does not exist.",
                                        "Error in cTestOwner.zMap_VFunction"}}));
}

TEST_F(SubclassTest, ReleaseFromInsideACallbackEndsAtTheOutermostMessage) {
    MakeOwner();
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    owner->ssc_AddFilter(hwnd, ALL_MESSAGES, FILTER_BOTH);
    bool stillSubclassedInside = false;
    onMessage = [&](bool before, bool&, LResult&, WindowHandle h, std::uint32_t msg, WParam, LParam, UserValue&) {
        if (before && msg == WM_PAINT) {
            // Release empties the filter tables at once but puts the procedure back only when the
            // outermost message has finished, because that message is still running through the
            // subclass.
            owner->ssc_Release(h);
            Send(WM_ERASEBKGND);  // tables are empty: no callback for this one
            stillSubclassedInside = platform::GetWindowProc(h) != &OriginalProc;
        }
    };
    // The message in progress still goes on to OriginalProc after the release.
    EXPECT_EQ(Send(WM_PAINT), 115);
    EXPECT_TRUE(stillSubclassedInside);
    EXPECT_EQ(platform::GetWindowProc(hwnd), &OriginalProc);
    // There is no after-call for WM_PAINT, since the tables were already empty by then.
    EXPECT_EQ(calls, (std::vector<std::string>{"before 15 ret 0"}));
    // WM_NULL comes from the release itself. WM_PAINT is last because the whole before-call, with
    // its nested send, runs ahead of the previous procedure.
    EXPECT_EQ(ReachedMessages(), (std::vector<std::uint32_t>{WM_NULL, WM_ERASEBKGND, WM_PAINT}));
}

TEST_F(SubclassTest, WindowDestroyedInsideACallback) {
    MakeOwner();
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    owner->ssc_AddFilter(hwnd, ALL_MESSAGES, FILTER_BOTH);
    onMessage = [](bool before, bool&, LResult&, WindowHandle h, std::uint32_t msg, WParam, LParam, UserValue&) {
        // Destroys the window while its WM_PAINT is still being processed, so WM_DESTROY (2) and
        // WM_NCDESTROY (130) arrive nested inside it.
        if (before && msg == WM_PAINT) platform::DestroyWindow(h);
    };
    Send(WM_PAINT);
    EXPECT_FALSE(platform::IsWindow(hwnd));
    // The nested WM_DESTROY could not end the subclass; the outer message did, without an after-call.
    EXPECT_EQ(calls, (std::vector<std::string>{"before 15 ret 0", "before 2 ret 0", "after 2 ret 102",
                                               "before 130 ret 0", "after 130 ret 230"}));
    // The entry is still known after the window has gone, so releasing it raises no error.
    owner->ssc_Release(hwnd);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SubclassTest, OwnerMayGoAwayInsideItsOwnCallback) {
    MakeOwner();
    ASSERT_TRUE(owner->ssc_Subclass(hwnd));
    owner->ssc_AddFilter(hwnd, WM_PAINT, FILTER_BOTH);
    onMessage = [this](bool before, bool&, LResult&, WindowHandle, std::uint32_t, WParam, LParam, UserValue&) {
        // This lambda is stored in the fixture, not in the owner, so it survives the reset it
        // performs.
        if (before) owner.reset();
    };
    // With its owner gone, the message still reaches OriginalProc and brings its result back.
    EXPECT_EQ(Send(WM_PAINT), 115);
    EXPECT_EQ(platform::GetWindowProc(hwnd), &OriginalProc);
    // The before-call alone; no after-call may run for an owner that no longer exists.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SubclassTest, TwoOwnersOnOneWindowAndReleaseAllOrder) {
    MakeOwner();
    const WindowHandle second = platform::CreateWindow("SubclassTestWindow", "second");
    std::vector<std::string> order;
    // The callbacks hold a reference to order, so it is declared ahead of the two subclassers and
    // outlives them.
    auto logger = [&order](const char* name) {
        WindowSubclasser::CallbackOwner self;
        self.messageCallback = [&order, name](bool before, bool&, LResult&, WindowHandle, std::uint32_t msg, WParam,
                                              LParam, UserValue&) {
            if (msg == WM_PAINT) order.push_back(std::string(name) + (before ? " before" : " after"));
        };
        return self;
    };
    WindowSubclasser lower("cLower", logger("lower"));
    WindowSubclasser upper("cUpper", logger("upper"));
    ASSERT_TRUE(lower.ssc_Subclass(hwnd));
    // The later subclass sits on top: it sees a message first on the way in and last on the way
    // out.
    ASSERT_TRUE(upper.ssc_Subclass(hwnd));
    lower.ssc_AddFilter(hwnd, WM_PAINT, FILTER_BOTH);
    upper.ssc_AddFilter(hwnd, WM_PAINT, FILTER_BOTH);
    EXPECT_EQ(Send(WM_PAINT), 115);
    EXPECT_EQ(order, (std::vector<std::string>{"upper before", "lower before", "lower after", "upper after"}));

    lower.ssc_Release(hwnd);  // the lower one leaves first: the upper one keeps working
    order.clear();
    EXPECT_EQ(Send(WM_PAINT), 115);
    EXPECT_EQ(order, (std::vector<std::string>{"upper before", "upper after"}));

    // Release all goes from the last window registered to the first.
    ASSERT_TRUE(upper.ssc_Subclass(second));
    // Drops the two paints from above, leaving the messages of the release alone in the log.
    Reached().clear();
    upper.ssc_ReleaseAll();
    // Each release sends WM_NULL to its window, so the log shows the order: second was registered
    // last and goes first.
    EXPECT_EQ(Reached(), (std::vector<std::pair<WindowHandle, std::uint32_t>>{{second, WM_NULL}, {hwnd, WM_NULL}}));
    EXPECT_EQ(platform::GetWindowProc(hwnd), &OriginalProc);
    EXPECT_EQ(platform::GetWindowProc(second), &OriginalProc);
    EXPECT_TRUE(boxes.empty());
    // TearDown destroys hwnd but knows nothing of this window.
    platform::DestroyWindow(second);
}

TEST_F(SubclassTest, LookupsBeforeAnyRegistration) {
    MakeOwner();
    EXPECT_EQ(owner->zMap_VFunction(static_cast<std::intptr_t>(hwnd), ThunkKind::Window), nullptr);
    // The kind is checked before anything else, so 7 is reported as invalid although nothing has
    // been registered at all.
    EXPECT_EQ(owner->zMap_VFunction(1, static_cast<ThunkKind>(7)), nullptr);
    // Adding a filter goes through the same lookup, which is where the third box comes from.
    owner->ssc_AddFilter(hwnd, WM_PAINT, FILTER_BEFORE);
    EXPECT_EQ(boxes, (std::vector<Box>{{"Thunk hasn't been initialized.", "Error in cTestOwner.zMap_VFunction"},
                                       {"Invalid thunk type passed.", "Error in cTestOwner.zMap_Vfunction"},
                                       {"Thunk hasn't been initialized.", "Error in cTestOwner.zMap_VFunction"}}));
}

TEST(CallbackAddresses, OrdinalsCountFromTheLastDeclaredMethod) {
    std::vector<Box> boxes;
    // Captures a local vector, so the hook has to be removed before this test ends.
    platform::SetMessageBoxHook([&](const std::string& text, const std::string& title) { boxes.push_back({text, title}); });
    WindowSubclasser::CallbackOwner self;
    self.methods.push_back([](std::span<const std::intptr_t> a) { return a[0] - a[1]; });  // declared first
    self.methods.push_back([](std::span<const std::intptr_t> a) { return a[0] * 10 + a[1]; });
    auto owner = std::make_unique<WindowSubclasser>("cTestOwner", std::move(self));

    using Two = std::intptr_t (*)(std::intptr_t, std::intptr_t);
    // Ordinal 1 is the method pushed last and 2 the one before it. With (4, 2) the last gives 4 *
    // 10 + 2 = 42 and the first 4 - 2 = 2. The parameter count of 2 matches the function type Two.
    const std::uintptr_t last = owner->scb_SetCallbackAddr(2, 1);
    const std::uintptr_t first = owner->scb_SetCallbackAddr(2, 2);
    ASSERT_NE(last, 0u);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(owner->scb_SetCallbackAddr(2, 1), last);  // one address per ordinal
    EXPECT_EQ(reinterpret_cast<Two>(last)(4, 2), 42);
    EXPECT_EQ(reinterpret_cast<Two>(first)(4, 2), 2);

    // Both arguments are bad here; the box names the count, so that is checked ahead of the
    // ordinal.
    EXPECT_EQ(owner->scb_SetCallbackAddr(-1, 3), 0u);
    EXPECT_EQ(owner->scb_SetCallbackAddr(1, 3), 0u);
    EXPECT_EQ(boxes, (std::vector<Box>{{"Invalid Parameter count.", "Error in cTestOwner.scb_SetCallbackAddr"},
                                       {"Callback address not found..", "Error in cTestOwner.scb_SetCallbackAddr"}}));

    // Released by ordinal. The address itself may still be called: it returns 0 without reaching
    // the method.
    owner->scb_Release(1);
    EXPECT_EQ(reinterpret_cast<Two>(last)(4, 2), 0);  // a freed address returns at once
    owner.reset();
    // The same holds for addresses never released one by one, once the owner is gone.
    EXPECT_EQ(reinterpret_cast<Two>(first)(4, 2), 0);
    platform::SetMessageBoxHook({});
}

}  // namespace
}  // namespace listview
