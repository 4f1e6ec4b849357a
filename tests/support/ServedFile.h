// A file served over a ScriptedHttpServer the way a real server serves one:
// 200 with Accept-Ranges, 206 for "Range: bytes=S-[E]", its ETag and
// Last-Modified, and If-Range honoured (another validator gets the whole
// file). The version served can be replaced at any moment, bodies can be
// held after a number of bytes until the test releases them, and the
// ranges asked for are recorded. Thread-safe: the server's threads use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ScriptedHttpServer.h"

namespace test {

class ServedFile {
public:
    struct Version {
        std::string content;
        std::string etag;          // with its quotes; empty: none sent
        std::string lastModified;  // empty: none sent
        std::string headers{};     // more field lines, each with its CRLF
    };

    explicit ServedFile(Version version);

    void Replace(Version version);
    // Every body sends its first bytes, then waits for Release (or the
    // server's own bound of 10 s).
    void HoldAfter(std::int64_t bytes);
    void Release();
    // Ranges announced, yet every request gets the whole file with 200.
    void IgnoreRanges(bool ignore);
    // Ranges of whatever version is served, whatever If-Range says.
    void IgnoreIfRange(bool ignore);

    ScriptedHttpServer::Handler Handler(std::size_t pieceSize = 16384,
                                        std::chrono::milliseconds pause = std::chrono::milliseconds(0)) const;

    // "S-E" of every ranged request in order of arrival, "" for a whole one.
    std::vector<std::string> Requests() const;
    // Body bytes the responses so far were scripted to carry.
    std::int64_t BodyBytes() const;
    // Responses begun so far.
    int Responses() const;
    void ClearLog();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace test
