/*
 * Checks that Qt's event loop and the platform's own message loop run each other's work while a
 * bridge object exists, and stop once it is gone. The fixture registers a window class once and
 * makes a window for each test; its window procedure appends message numbers to the test's vector
 * through a global pointer. The tests hold the bridge as a local, post to the window, run Qt's
 * events or DoEvents, then read the vector.
 */
#include "platform/qt/QtEventLoopBridge.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "support/QtTestApplication.h"

namespace {

using namespace platform;

// A plain window procedure has no argument for the fixture, so it finds the vector here; while
// this is null, messages go unrecorded.
std::vector<std::uint32_t>* g_received = nullptr;

LResult RecordingProc(WindowHandle, std::uint32_t msg, WParam, LParam) {
    if (g_received) g_received->push_back(msg);
    return 0;
}

class QtEventLoopBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::QtTestApplication();
        RegisterWindowClass("BridgeTestWindow", &RecordingProc);
    }
    void SetUp() override {
        g_received = &received_;
        hwnd_ = CreateWindow("BridgeTestWindow", "test");
        ASSERT_NE(hwnd_, 0u);
    }
    void TearDown() override {
        DestroyWindow(hwnd_);
        // Cleared before received_ dies with the fixture, so a later call finds null and not a
        // dead vector.
        g_received = nullptr;
    }

    // Runs Qt's loop (not ours) until done or 5 s.
    static bool RunQtUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Asked once more, so a condition met in the last pass still counts after 5 s.
        return done();
    }

    std::vector<std::uint32_t> received_;
    WindowHandle hwnd_ = 0;
};

TEST_F(QtEventLoopBridgeTest, QtLoopDeliversPostedMessagesAndTimers) {
    qt::QtEventLoopBridge bridge;
    ASSERT_TRUE(PostMessage(hwnd_, WM_USER + 1, 0, 0));
    EXPECT_TRUE(received_.empty());  // posted, never delivered inside the call
    int ticks = 0;
    Timer timer([&] { ++ticks; });
    timer.SetInterval(20);
    timer.SetEnabled(true);
    EXPECT_TRUE(RunQtUntil([&] { return !received_.empty() && ticks >= 2; }));
    EXPECT_EQ(received_.front(), WM_USER + 1);

    // Qt's own timers keep running beside ours.
    bool qtFired = false;
    QTimer::singleShot(10, [&] { qtFired = true; });
    EXPECT_TRUE(RunQtUntil([&] { return qtFired; }));
}

TEST_F(QtEventLoopBridgeTest, DoEventsRunsQtEventsAndOurs) {
    qt::QtEventLoopBridge bridge;
    bool qtRan = false;
    // Queued, so the lambda runs only when events are processed, not inside this call.
    QMetaObject::invokeMethod(qApp, [&] { qtRan = true; }, Qt::QueuedConnection);
    PostMessage(hwnd_, WM_USER + 2, 0, 0);
    platform::DoEvents();
    EXPECT_TRUE(qtRan);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0], WM_USER + 2);
}

TEST_F(QtEventLoopBridgeTest, WithoutTheBridgeQtDoesNotDispatchOurLoop) {
    {
        qt::QtEventLoopBridge bridge;
    }
    // The bridge died with the scope above, so this message must stay queued while Qt runs.
    PostMessage(hwnd_, WM_USER + 3, 0, 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(received_.empty());
    EventLoop::Instance().DispatchReady();  // leave the queue empty for the next test
    EXPECT_EQ(received_.size(), 1u);
}

}  // namespace
