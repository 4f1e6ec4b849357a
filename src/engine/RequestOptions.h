// What the front end asks of every request of one download, beyond the URL:
// shared by all its connections, set before Download and not changed after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CookieJar.h"
#include "engine/HandOver.h"
#include "engine/PieceScheduler.h"

namespace engine {

struct RequestOptions {
    std::string userAgent;                 // empty: the engine's own line
    std::vector<std::string> extraHeaders; // "Name: value", no CR or LF
    // The URL the user gave: the Authorization and Cookie fields among
    // extraHeaders go only to its origin, never after a redirection to
    // another. Empty: the URL of the connection's first request.
    std::string fieldsOrigin;
    std::int64_t limitRate = 0;            // bytes per second for the whole download; 0 none
    std::string outputName;                // save under this name, no "(i)"; empty: from the URL
    bool contentDisposition = false;       // name from Content-Disposition when it has one
    std::string caFile;                    // an extra trust file for TLS
    bool insecure = false;                 // TLS without verification
    // TLS bodies decrypted on worker threads (sockets/TlsWorkerPool.h) while
    // at least this many TLS connections are open; 1 always, 0 never. From
    // two: one connection was slower on a worker than on the loop thread,
    // five and ten faster (docs/PERFORMANCE.md).
    int tlsWorkersFrom = 2;
    std::string noProxy;                   // overrides no_proxy / NO_PROXY when set
    bool noProxySet = false;
    std::string proxy;                     // overrides the proxy variables when set; empty: none
    bool proxySet = false;
    // Credentials (from .netrc) for the URL the user gave, sent as Basic only
    // to its origin (scheme, host and port), like the Authorization among
    // extraHeaders, when the URL asked carries none; never shown.
    std::string credentialsOrigin;
    std::string credentialsUser;
    std::string credentialsPassword;
    // The user's cookies: each request carries those that match its URL.
    std::shared_ptr<const CookieJar> cookies;
    // Called with each request and response header sent or received, when set
    // (passwords already masked); which connection, then the text.
    std::function<void(int, const std::string&)> trace;
    // Called with a line the user should read about the download's files
    // (continuing from a control file, starting over and why), when set.
    std::function<void(const std::string&)> notice;

    // Tuning of this download alone (tests shorten the waits).
    // A connection that gets less than 1 KiB from its server in this many
    // seconds, or no whole header, fails (ErrStalled).
    int stallSeconds = 60;
    // A range is cut for a hand-over only with at least this many bytes and
    // this many seconds of its own connection's speed left.
    std::int64_t handOverMinimum = kHandOverMinimum;
    double handOverSeconds = kHandOverSeconds;
    // The control file is written at most this often while data flows.
    int savePeriodMilliseconds = 1000;
    // A first answer of 408, 429 or 503 without Retry-After is asked again
    // after this, doubled at each further try.
    int firstRetryMilliseconds = 1000;
    // A connection kept for a next range walks its share in pieces of about
    // this long at its speed, the next asked for on the same connection while
    // the last still comes, so that a share taken over never cuts a response.
    PieceBounds pieces;
    // At the end an idle warm connection asks again for what a much slower
    // one still has to receive; the first to finish wins.
    bool endGame = true;
    // After the server turned a further connection away, one connection
    // more than those that work is tried again after this (or the
    // Retry-After the refusal gave), a few times at most.
    int serverProbeMilliseconds = 5000;
};

}  // namespace engine
