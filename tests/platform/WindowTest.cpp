/*
 * Checks windows, their procedures and the message queue behind them. SendMessage and
 * DestroyWindow call the procedure directly, while PostMessage queues work that DispatchReady
 * delivers in rounds. The procedures record what reaches them in the file-wide seen list, and the
 * tests compare its order and content. The event loop is shared by the whole process, so the
 * fixture empties it before and after each test.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Window.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

struct Seen {
    WindowHandle hwnd;
    std::uint32_t msg;
    WParam wParam;
};
// Filled only by window procedures, which run on the thread that dispatches. The poster threads
// below never touch it, so it needs no lock.
std::vector<Seen> seen;
WindowProc previous = nullptr;

LResult Recorder(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam) {
    seen.push_back({hwnd, msg, wParam});
    // The result depends on wParam, so a sender can tell that this procedure answered: 41 gives
    // 42.
    return static_cast<LResult>(wParam) + 1;
}

// Posts a follow-up while handling a message: it must wait for the next round.
LResult Reposter(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam) {
    seen.push_back({hwnd, msg, wParam});
    // The chain ends at 3, so a first message with 0 leads to four messages in all, and one with 2
    // leads to two.
    if (msg == WM_USER && wParam < 3) PostMessage(hwnd, WM_USER, wParam + 1, lParam);
    return 0;
}

WindowHandle victim = 0;
LResult Destroyer(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam) {
    seen.push_back({hwnd, msg, wParam});
    if (msg == WM_USER) {
        // The victim goes before the window itself, which fixes the order of the destroy messages
        // the test expects.
        if (victim) DestroyWindow(victim);
        DestroyWindow(hwnd);
    }
    return 0;
}

LResult Subclass(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam) {
    // Answered here without chaining, so the recorder does not see it. Everything else needs
    // previous to be set first.
    if (msg == WM_USER + 7) return 77;
    return CallWindowProc(previous, hwnd, msg, wParam, lParam);
}

void Drain() {
    // One call delivers one round, and messages posted meanwhile wait for the next, so it takes
    // repeated calls until a round finds nothing.
    while (EventLoop::Instance().DispatchReady() > 0) {}
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drained before clearing, because leftover messages may themselves add to the list.
        Drain();
        seen.clear();
        RegisterWindowClass("TestRecorder", &Recorder);  // false on later tests: already there
    }
    void TearDown() override { Drain(); }
};

}  // namespace

TEST_F(WindowTest, StaticClassIgnoresMessagesAndWindowsKeepTheirNames) {
    WindowHandle w = CreateWindow("STATIC", "SOCKET_WINDOW");
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(GetWindowName(w), "SOCKET_WINDOW");
    EXPECT_EQ(GetClassName(w), "STATIC");
    EXPECT_EQ(SendMessage(w, WM_USER, 5, 6), 0);
    EXPECT_EQ(CreateWindow("NoSuchClass", "x"), 0u);
    EXPECT_FALSE(RegisterWindowClass("STATIC", &Recorder));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    // Once the window is gone, its handle is harmless to use: sending gives 0 and the procedure
    // reads as null.
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetWindowProc(w), nullptr);
}

TEST_F(WindowTest, ReplacedProcedureChainsToThePreviousOne) {
    WindowHandle w = CreateWindow("TestRecorder", "");
    previous = SetWindowProc(w, &Subclass);
    EXPECT_EQ(previous, &Recorder);
    EXPECT_EQ(GetWindowProc(w), &Subclass);
    EXPECT_EQ(SendMessage(w, WM_USER + 7, 0, 0), 77);
    EXPECT_EQ(SendMessage(w, WM_USER, 41, 0), 42);  // through CallWindowProc to Recorder
    // Only the chained message was recorded, since the subclass answered the other one itself.
    ASSERT_EQ(seen.size(), 1u);
    int data = 0;
    SetWindowUserData(w, &data);
    EXPECT_EQ(GetWindowUserData(w), &data);
    // Setting a procedure returns the one it replaces, here the subclass.
    EXPECT_EQ(SetWindowProc(w, previous), &Subclass);
    DestroyWindow(w);
}

TEST_F(WindowTest, DestroySendsDestroyThenNcDestroyAndDropsQueuedMessages) {
    WindowHandle w = CreateWindow("TestRecorder", "");
    WindowHandle other = CreateWindow("TestRecorder", "");
    PostMessage(w, WM_USER, 1, 0);
    PostMessage(other, WM_USER, 2, 0);
    DestroyWindow(w);
    // The destroy messages are sent before DestroyWindow returns, with no dispatching, so both are
    // here while the posted ones still wait.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].msg, WM_DESTROY);
    EXPECT_EQ(seen[1].msg, WM_NCDESTROY);
    seen.clear();
    Drain();
    ASSERT_EQ(seen.size(), 1u);  // only the message of the window that is still there
    EXPECT_EQ(seen[0].hwnd, other);
    DestroyWindow(other);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderAndNeverInsideThePost) {
    WindowHandle w = CreateWindow("TestRecorder", "");
    for (WParam i = 0; i < 100; ++i) EXPECT_TRUE(PostMessage(w, WM_USER, i, 0));
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    // The return value counts the messages delivered, and one round takes everything that was
    // queued when it began.
    EXPECT_EQ(EventLoop::Instance().DispatchReady(), 100);
    ASSERT_EQ(seen.size(), 100u);
    for (WParam i = 0; i < 100; ++i) EXPECT_EQ(seen[i].wParam, i);
    DestroyWindow(w);
}

TEST_F(WindowTest, MessagePostedWhileDispatchingWaitsForTheNextRound) {
    WindowHandle w = CreateWindow("TestRecorder", "");
    SetWindowProc(w, &Reposter);
    PostMessage(w, WM_USER, 0, 0);
    for (WParam round = 0; round <= 3; ++round) {
        // Each round delivers one message, whose handler posts the next. If a round also took new
        // posts, the first would deliver all four.
        EXPECT_EQ(EventLoop::Instance().DispatchReady(), 1) << round;
        ASSERT_EQ(seen.size(), round + 1);
        EXPECT_EQ(seen.back().wParam, round);
    }
    EXPECT_EQ(EventLoop::Instance().DispatchReady(), 0);
    DestroyWindow(w);
}

TEST_F(WindowTest, ProcedureMayDestroyItsOwnAndOtherWindows) {
    RegisterWindowClass("TestDestroyer", &Destroyer);
    WindowHandle a = CreateWindow("TestDestroyer", "");
    victim = CreateWindow("TestRecorder", "");
    PostMessage(a, WM_USER, 0, 0);
    PostMessage(a, WM_USER, 1, 0);       // dropped: a is gone by then
    PostMessage(victim, WM_USER, 2, 0);  // dropped as well
    Drain();
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(victim));
    std::vector<std::uint32_t> msgs;
    for (auto& s : seen) msgs.push_back(s.msg);
    // The first message reaches the destroyer, then the victim's pair comes, then the window's own
    // pair. Neither of the other two posted messages appears.
    EXPECT_EQ(msgs, (std::vector<std::uint32_t>{WM_USER, WM_DESTROY, WM_NCDESTROY, WM_DESTROY, WM_NCDESTROY}));
    // Cleared because the variable outlives the test and would keep the handle of a destroyed
    // window.
    victim = 0;
}

TEST_F(WindowTest, PostFromOtherThreadsWakesTheLoopAndKeepsEachThreadsOrder) {
    WindowHandle w = CreateWindow("TestRecorder", "");
    constexpr int threads = 4, perThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([=] {
            // The value carries both the thread and its position: 1203 is thread 2, message 203.
            for (int i = 0; i < perThread; ++i) PostMessage(w, WM_USER, static_cast<WParam>(t * perThread + i), 0);
        });
    bool done = EventLoop::Instance().RunUntil([] { return seen.size() == threads * perThread; }, 10s);
    // Joined before the assertion, since leaving the test with a joinable std::thread would end
    // the process.
    for (auto& p : posters) p.join();
    ASSERT_TRUE(done);
    std::vector<int> last(threads, -1);
    for (auto& s : seen) {
        int t = static_cast<int>(s.wParam) / perThread, i = static_cast<int>(s.wParam) % perThread;
        // Threads may interleave freely, but within one thread each position must follow the last,
        // starting from -1, so a lost or doubled message fails too.
        EXPECT_EQ(i, last[t] + 1);
        last[t] = i;
    }
    DestroyWindow(w);
}

TEST_F(WindowTest, EventLoopWaitsForAPostFromAnotherThreadAndQuits) {
    WindowHandle w = CreateWindow("TestRecorder", "");
    std::thread poster([w] {
        std::this_thread::sleep_for(50ms);
        PostMessage(w, WM_USER, 9, 0);
    });
    // The wait must end through the post, long before the five seconds are over.
    EXPECT_GE(EventLoop::Instance().RunOnce(5s), 1);
    poster.join();
    ASSERT_EQ(seen.size(), 1u);
    std::thread quitter([] {
        std::this_thread::sleep_for(20ms);
        EventLoop::Instance().Quit();
    });
    EXPECT_TRUE(EventLoop::Instance().RunUntil([] { return false; }, 5s));
    quitter.join();
    // The quit request was used up by the run before, so this one lasts its full time and reports
    // that the condition was not met.
    EXPECT_FALSE(EventLoop::Instance().RunUntil([] { return false; }, 30ms));
    DestroyWindow(w);
}

TEST_F(WindowTest, DoEventsRunsPendingMessagesOrTheHook) {
    WindowHandle w = CreateWindow("TestRecorder", "");
    PostMessage(w, WM_USER, 1, 0);
    DoEvents();
    EXPECT_EQ(seen.size(), 1u);
    int hookCalls = 0;
    EventLoop::Instance().SetDoEventsHook([&] { ++hookCalls; });
    PostMessage(w, WM_USER, 2, 0);
    DoEvents();
    EXPECT_EQ(hookCalls, 1);
    // The hook replaces dispatching instead of adding to it, so the second message stays queued
    // until the hook is removed.
    EXPECT_EQ(seen.size(), 1u);
    EventLoop::Instance().SetDoEventsHook(nullptr);
    DoEvents();
    EXPECT_EQ(seen.size(), 2u);
    DestroyWindow(w);
}

TEST_F(WindowTest, WorkLeftByARoundKeepsTheLoopDescriptorReadable) {
    // A toolkit drives the loop only when fd() is readable: a message posted
    // during a round must keep it so until the next round has run.
    WindowHandle w = CreateWindow("TestRecorder", "");
    SetWindowProc(w, &Reposter);
    // Starting at 2 gives exactly one follow-up message, so the queue is empty after two rounds.
    PostMessage(w, WM_USER, 2, 0);
    pollfd p{EventLoop::Instance().fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_EQ(EventLoop::Instance().DispatchReady(), 1);  // posts wParam 3
    // A timeout of zero only asks for the present state, so the descriptor must already be
    // readable from the follow-up post.
    EXPECT_EQ(poll(&p, 1, 0), 1);
    EXPECT_EQ(EventLoop::Instance().DispatchReady(), 1);
    // An empty queue must leave the descriptor quiet, or a toolkit waiting on it would spin.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    DestroyWindow(w);
}
