#include "mainwindow/SpeedMeter.h"

#include <cmath>

namespace mainwindow {

void SpeedMeter::Add(std::int64_t bytes, double now) {
    double seconds = started_ ? now - last_ : FirstSampleSeconds;
    if (!(seconds > 0)) seconds = 1e-3;  // two samples at one instant: the bytes still count
    started_ = true;
    last_ = now;
    samples_.push_back({bytes, seconds});
    bytes_ += bytes;
    seconds_ += seconds;
    // Keep what covers the window: drop the oldest while the rest still does.
    while (samples_.size() > 1 && seconds_ - samples_.front().seconds >= WindowSeconds) {
        bytes_ -= samples_.front().bytes;
        seconds_ -= samples_.front().seconds;
        samples_.pop_front();
    }
}

std::int64_t SpeedMeter::BytesPerSecond() const {
    if (samples_.empty() || !(seconds_ > 0)) return 0;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(bytes_) / seconds_));
}

}  // namespace mainwindow
