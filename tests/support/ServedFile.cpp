/*
 * Makes a handler that serves one replaceable file, with validators, ranges and an optional hold
 * in the middle of the body. The handler and its scripts share a State with the ServedFile, so the
 * test can change the file or read the log while the server's threads answer. Each request is
 * logged and turned into a finished script under the State's lock; only the hold is decided later,
 * when the script runs.
 */
#include "support/ServedFile.h"

#include <atomic>
#include <mutex>

namespace test {

namespace {

// The match is case-sensitive and returns the value without its line end, quotes included. A
// missing field and an empty one both give an empty string.
std::string FieldOf(const std::string& request, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = request.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

}  // namespace

struct ServedFile::State {
    mutable std::mutex lock;
    Version version;
    // Negative means no hold.
    std::int64_t holdAfter = -1;
    bool ignoreRanges = false;
    bool ignoreIfRange = false;
    // Atomic because a waiting script polls it without taking the lock.
    std::atomic<bool> released{false};
    std::vector<std::string> requests;
    // Counts the bytes put into scripts, which can be more than the client received.
    std::int64_t bodyBytes = 0;
    int responses = 0;
};

ServedFile::ServedFile(Version version) : state_(std::make_shared<State>()) { state_->version = std::move(version); }

// Affects answers made from now on; a script already made carries its own copy of the old bytes.
void ServedFile::Replace(Version version) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->version = std::move(version);
}

// Clears an earlier Release, so the hold is armed afresh. Zero sends the headers and holds the
// whole body.
void ServedFile::HoldAfter(std::int64_t bytes) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->holdAfter = bytes;
    state_->released = false;
}

// Stays in force for later answers too, until HoldAfter is called again.
void ServedFile::Release() { state_->released = true; }

void ServedFile::IgnoreIfRange(bool ignore) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->ignoreIfRange = ignore;
}

void ServedFile::IgnoreRanges(bool ignore) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->ignoreRanges = ignore;
}

std::vector<std::string> ServedFile::Requests() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->requests;
}

std::int64_t ServedFile::BodyBytes() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->bodyBytes;
}

int ServedFile::Responses() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->responses;
}

void ServedFile::ClearLog() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->requests.clear();
    state_->bodyBytes = 0;
    state_->responses = 0;
}

ScriptedHttpServer::Handler ServedFile::Handler(std::size_t pieceSize, std::chrono::milliseconds pause) const {
    // Captures the shared state rather than this, so the handler still works after the ServedFile
    // is gone.
    return [state = state_, pieceSize, pause](const std::string& request) {
        // Held until the script is complete, so that headers and body come from the same version
        // even if Replace is called meanwhile.
        std::lock_guard<std::mutex> guard(state->lock);
        const Version& v = state->version;
        const auto size = static_cast<std::int64_t>(v.content.size());
        std::string validators = "Accept-Ranges: bytes\r\n";
        if (!v.etag.empty()) validators += "ETag: " + v.etag + "\r\n";
        if (!v.lastModified.empty()) validators += "Last-Modified: " + v.lastModified + "\r\n";
        validators += v.headers;
        std::int64_t start = 0, end = -1;
        bool ranged = ParseRangeRequest(request, &start, &end) && !state->ignoreRanges;
        const std::string ifRange = FieldOf(request, "If-Range");
        // A validator that equals neither the ETag nor the date means the client's part is of
        // another version: a request with the old ETag after Replace gets the whole new file with
        // 200.
        if (ranged && !state->ignoreIfRange && !ifRange.empty() && ifRange != v.etag && ifRange != v.lastModified)
            ranged = false;
        std::int64_t rangeStart = 0, rangeEnd = -1;
        // The log keeps what the client asked for, even where the range is then ignored:
        // "100-199", "100-" or an empty string for no range.
        const bool asked = ParseRangeRequest(request, &rangeStart, &rangeEnd);
        state->requests.push_back(asked ? std::to_string(rangeStart) + "-" + (rangeEnd < 0 ? "" : std::to_string(rangeEnd))
                                        : std::string());
        ++state->responses;
        Script s;
        std::string body;
        if (ranged) {
            if (start >= size) {
                s.Send(HttpResponse("416 Range Not Satisfiable",
                                    "Content-Range: bytes */" + std::to_string(size) + "\r\nContent-Length: 0\r\n"));
                // A 416 is logged as a request and a response but adds no body bytes.
                return s;
            }
            if (end < 0 || end >= size) end = size - 1;
            body = v.content.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
            s.Send(HttpResponse("206 Partial Content",
                                validators + "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end) +
                                    "/" + std::to_string(size) + "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n"));
        } else {
            body = v.content;
            s.Send(HttpResponse("200 OK", validators + "Content-Length: " + std::to_string(size) + "\r\n"));
        }
        state->bodyBytes += static_cast<std::int64_t>(body.size());
        // The hold counts from the start of this body, not of the file: with a hold at 300, a
        // range of 1000 bytes goes out as 300, a wait, then 700. A body no longer than the hold is
        // sent without waiting.
        std::size_t first = body.size();
        if (state->holdAfter >= 0 && !state->released)
            first = std::min(body.size(), static_cast<std::size_t>(state->holdAfter));
        s.SendInPieces(body.substr(0, first), pieceSize, pause);
        if (first < body.size()) {
            // WaitFor also gives up after its time limit, so the rest is sent even without a
            // Release.
            s.WaitFor([state] { return state->released.load(); });
            s.SendInPieces(body.substr(first), pieceSize, pause);
        }
        return s;
    };
}

}  // namespace test
