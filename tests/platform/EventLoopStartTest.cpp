// The loop of a process that has no descriptor left: a clear error the
// program can report, not an abort, and a later try that works.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <stdexcept>

#include "platform/EventLoop.h"

namespace {

int StartWithoutDescriptors() {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    const int lowest = open("/dev/null", O_RDONLY);
    close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    setrlimit(RLIMIT_NOFILE, &tight);
    try {
        platform::EventLoop::Instance();
        return 2;  // it should not have had its descriptors
    } catch (const std::runtime_error& e) {
        // The sanitizers' own checks need descriptors too.
        setrlimit(RLIMIT_NOFILE, &saved);
        std::fprintf(stderr, "%s\n", e.what());
    }
    return platform::EventLoop::Instance().fd() >= 0 ? 0 : 3;
}

}  // namespace

TEST(EventLoopDeathTest, WithoutDescriptorsTheLoopFailsClearlyAndATryLaterWorks) {
    // A fresh process, whose loop does not exist yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(StartWithoutDescriptors()), ::testing::ExitedWithCode(0),
                "the event loop cannot get its descriptors: Too many open files");
}
