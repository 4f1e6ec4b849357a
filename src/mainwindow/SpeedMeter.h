// A download's speed as the list shows it: smoothed over the last few
// seconds, so that a tick that happened to see no data (or twice the usual)
// does not make the speed and the time left jump.
//
// How: each refresh adds one sample, the bytes received since the previous
// sample and the seconds that took (measured, so an extra refresh right after
// a toolbar command weighs only for its short time). The speed is the bytes of
// the samples of the last WindowSeconds divided by the seconds they cover: a
// moving average weighted by time. The first sample, which has no previous
// one, counts as one refresh interval, so the first tick already shows a value.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace mainwindow {

class SpeedMeter {
public:
    static constexpr double WindowSeconds = 5.0;
    static constexpr double FirstSampleSeconds = 1.0;

    // bytes received up to now (a steady clock's seconds).
    void Add(std::int64_t bytes, double now);
    // Bytes per second over the window, rounded; 0 before any sample.
    std::int64_t BytesPerSecond() const;

private:
    struct Sample {
        std::int64_t bytes;
        double seconds;
    };
    std::deque<Sample> samples_;
    std::int64_t bytes_ = 0;
    double seconds_ = 0;
    double last_ = 0;
    bool started_ = false;
};

// The meters of the downloads being refreshed, by download key.
struct SpeedMeters {
    std::unordered_map<std::string, SpeedMeter> byKey;
    double now = 0;  // the time of the refresh in progress
};

}  // namespace mainwindow
