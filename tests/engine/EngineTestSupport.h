// What the engine's tests against the scripted server share: a recording
// listener and bounded waits on the process's event loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/CDownload.h"
#include "platform/EventLoop.h"

namespace enginetest {

// Records the events of a connection as short texts.
class Recorder : public engine::CDownloadEvents {
public:
    std::vector<std::string> events;
    std::int32_t errorNumber = 0;
    std::string errorDescription;
    std::string header;
    int completed = 0;
    std::function<void(engine::CDownload&)> onStarting, onData, onError, onCompleted;

    void Starting(engine::CDownload& sender, std::int64_t FileSize, const std::string& Header) override {
        events.push_back("Starting:" + std::to_string(FileSize));
        header = Header;
        if (onStarting) onStarting(sender);
    }
    void DataArrival(engine::CDownload& sender, std::int64_t bytesTotal) override {
        events.push_back("Data:" + std::to_string(bytesTotal));
        if (onData) onData(sender);
    }
    void Error(engine::CDownload& sender, std::int32_t Number, const std::string& Description) override {
        events.push_back("Error:" + std::to_string(Number));
        errorNumber = Number;
        errorDescription = Description;
        if (onError) onError(sender);
    }
    void Completed(engine::CDownload& sender) override {
        events.push_back("Completed");
        ++completed;
        if (onCompleted) onCompleted(sender);
    }
    bool Has(const std::string& event) const {
        for (const auto& e : events)
            if (e == event) return true;
        return false;
    }
    std::string Joined() const {
        std::string out;
        for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
        return out;
    }
};

inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return platform::EventLoop::Instance().RunUntil(done, timeout);
}

// Lets the loop run for a while (to see that nothing more happens).
inline void RunFor(std::chrono::milliseconds time) {
    platform::EventLoop::Instance().RunUntil([] { return false; }, time);
}

inline bool Ended(std::int32_t state) {
    return state == engine::StateComplete || state == engine::StateCancelled || state == engine::StateError;
}

// Runs the loop until d (a download of either kind) has ended, or timeout.
template <typename Download>
bool RunUntilEnded(const Download& d, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return RunUntil([&] { return Ended(d.State()); }, timeout);
}

// The request a connection sends, line by line.
inline std::string ExpectedRequest(const std::string& target, const std::string& host, const std::string& hostField,
                                   const std::string& rangeLine = {}) {
    return "GET " + target + " HTTP/1.1\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
           "application/vnd.ms-excel, application/msword, application/x-shockwave-flash, */*\r\n"
           "Referer: " + host + "\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)\r\n"
           "Host: " + hostField + "\r\n" +
           (rangeLine.empty() ? "" : rangeLine + "\r\n") + "\r\n";
}

}  // namespace enginetest
