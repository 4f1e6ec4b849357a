#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/PositionedWrite.h"

namespace {

// A scripted pwrite: each call takes the next step's count (or fails with
// its errno) and records what it was given.
struct Step {
    ssize_t result;  // bytes taken, or -1
    int error;       // errno when result is -1
};
std::vector<Step> script;
std::size_t next = 0;
std::string taken;
std::vector<off_t> offsets;

ssize_t Scripted(int, const void* data, std::size_t length, off_t offset) {
    offsets.push_back(offset);
    const Step step = next < script.size() ? script[next++] : Step{static_cast<ssize_t>(length), 0};
    if (step.result < 0) {
        errno = step.error;
        return -1;
    }
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(step.result), length);
    taken.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
}

// Every write of the platform goes through this loop: short writes and
// interruptions go on where they stopped, a write that takes nothing is a
// full disk (never a spin, never a made-up I/O error), a failure keeps its errno.
TEST(PositionedWriteTest, GoesOnAfterShortWritesAndStopsOnNoProgress) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool ok;
        int error;
        std::string written;
    };
    const std::string data = "0123456789";
    const std::vector<Case> cases = {
        {"whole at once", {}, true, 0, data},
        {"short writes", {{3, 0}, {4, 0}}, true, 0, data},
        {"interrupted", {{-1, EINTR}, {5, 0}, {-1, EINTR}}, true, 0, data},
        {"nothing taken", {{4, 0}, {0, 0}}, false, ENOSPC, "0123"},
        {"disk full", {{6, 0}, {-1, ENOSPC}}, false, ENOSPC, "012345"},
        {"device failed", {{-1, EIO}}, false, EIO, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.steps;
        next = 0;
        taken.clear();
        offsets.clear();
        int error = -7;
        EXPECT_EQ(platform::WriteAllAt(3, data.data(), data.size(), 100, &error, &Scripted), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(taken, c.written);
        // Each call writes where the previous one stopped.
        off_t expected = 100;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(offsets[i], expected) << i;
            if (i < script.size() && script[i].result > 0) expected += script[i].result;
        }
    }
}

TEST(PositionedWriteTest, RefusesANegativeOffset) {
    next = 0;
    script.clear();
    offsets.clear();
    int error = 0;
    EXPECT_FALSE(platform::WriteAllAt(3, "x", 1, -1, &error, &Scripted));
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(offsets.empty());
}

}  // namespace
