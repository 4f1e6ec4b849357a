// What a connection does with a response head, decided from the head and
// what its request asked for alone: no socket, no file, so every HTTP rule
// of acceptance is a case in a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Validators.h"

namespace engine {

// What the request asked, as far as its answer is judged by it.
struct AskedRequest {
    // Through a proxy that forwards plain requests: its own 407, 502 and
    // 504 are its failures, not the server's.
    bool throughPlainProxy = false;
    std::string proxyShown;  // "proxy host:port", for messages
    std::string urlShown;    // the URL as it may be shown (password masked)
    bool followRedirects = true;
    bool ranged = false;          // a Range field was sent
    std::int64_t rangeStart = 0;  // where the range starts (0 when none)
    std::int64_t rangeEnd = 0;    // one past its last byte; 0 for the end of the file
    Validators validators;        // the version the download began with; empty for any
};

struct ResponseDecision {
    enum class Verdict {
        Accept,         // write the body as framed below
        Redirect,       // ask location instead
        StartOver,      // another version of the file: every byte again from zero
        OneConnection,  // ranges are not honoured: the whole file on one connection
        Fail,           // the connection ends with number and text
    };
    Verdict verdict = Verdict::Fail;
    std::int32_t number = 0;  // the error number of any verdict but Accept and Redirect
    std::string text;
    std::string location;  // Redirect: the Location value as sent
    // Accept: how the body ends, and the length of what it carries (the
    // whole file's when no range was asked for; 0 when unknown).
    bool chunked = false;
    std::int64_t bodyRemaining = -1;  // -1 until the server closes
    std::int64_t contentLength = 0;
    int status = 0;
};

ResponseDecision CheckResponse(std::string_view header, const AskedRequest& asked);

}  // namespace engine
