// The smoothed speed of a running download.
#include <gtest/gtest.h>

#include "mainwindow/SpeedMeter.h"

using namespace mainwindow;

TEST(SpeedMeter, TheFirstSampleCountsAsOneSecondAndUnevenTicksReadSteadily) {
    SpeedMeter meter;
    EXPECT_EQ(meter.BytesPerSecond(), 0);
    meter.Add(200 * 1024, 10.0);
    EXPECT_EQ(meter.BytesPerSecond(), 200 * 1024);  // a value at once
    // The ticks of the trouble report: 200, 400, 0, 800 KiB in one second each.
    const std::int64_t kib[] = {400, 0, 800, 200, 400};
    double t = 10.0;
    std::vector<std::int64_t> shown;
    for (std::int64_t k : kib) {
        meter.Add(k * 1024, t += 1.0);
        shown.push_back(meter.BytesPerSecond() / 1024);
    }
    EXPECT_EQ(shown, (std::vector<std::int64_t>{300, 200, 350, 320, 360}));
}

TEST(SpeedMeter, WeighsEachSampleByItsTimeAndForgetsWhatIsOlderThanTheWindow) {
    SpeedMeter meter;
    meter.Add(1000, 0.0);   // 1 s
    meter.Add(100, 0.1);    // a refresh right after a command: 0.1 s
    EXPECT_EQ(meter.BytesPerSecond(), 1000);  // 1100 bytes over 1.1 s
    double t = 0.1;
    for (int i = 0; i < 10; ++i) meter.Add(5000, t += 1.0);
    EXPECT_EQ(meter.BytesPerSecond(), 5000);  // only the last five seconds count
    meter.Add(0, t + 0.0);  // two samples at one instant do not divide by zero
    EXPECT_GT(meter.BytesPerSecond(), 0);
}
