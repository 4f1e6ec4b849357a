// What the server says about how many connections a download may hold and
// when it may ask: a first answer of 408, 429 or 503 is asked again after
// the wait it names (within a budget); a further connection it turns away
// leaves its bytes to the connections that work, and that number is
// remembered for the server for the rest of the run.
#include <algorithm>
#include <map>

#include "engine/ClsMultiConnection.h"
#include "engine/EngineErrors.h"
#include "engine/RetryAfter.h"
#include "engine/Url.h"
#include "platform/ErrorCodes.h"

namespace engine {

namespace {

// Asking again more often than this, or after a longer wait than this,
// is not waiting for the server but hoping.
constexpr int kFirstAnswerRetries = 5;
// Connections tried again after the server turned one away.
constexpr int kProbes = 3;
constexpr std::int64_t kLongestServerWaitSeconds = 300;

// Connections that worked, by origin, for the life of the process (the
// window's session, one run of the terminal tool).
std::map<std::string, int>& WorkingConnections() {
    static std::map<std::string, int> byOrigin;
    return byOrigin;
}

std::string OriginOf(const std::string& url) { return OriginKey(ParseUrl(url)); }

bool TurnedAway(std::int32_t number) {
    return number == 429 || number == 503 || number == platform::WSAECONNREFUSED ||
           number == platform::WSAECONNRESET || number == ErrEmptyReply || number == ErrClosedEarly;
}

}  // namespace

int ClsMultiConnection::Connections(std::int64_t /*fileSize*/) const {
    int n = std::max(1, numOfConnections_);
    const CDownload* first = ClsDownload();
    if (!first) return n;
    const auto& remembered = WorkingConnections();
    if (const auto it = remembered.find(OriginOf(first->URL())); it != remembered.end()) n = std::min(n, it->second);
    return std::max(1, n);
}

bool ClsMultiConnection::RetryFirstAnswer(CDownload& first, std::int32_t number, const std::string& description) {
    if (!AsksToComeBackLater(number)) return false;
    // Only the very first answer: nothing named, opened or split yet.
    if (aceptBytesRange_ || !first.FileName().empty() || first.FileHandler() != 0) return false;
    const std::optional<std::int64_t> asked = first.RetryAfter();
    if (asked && *asked > kLongestServerWaitSeconds) {
        SetError(number, description + " (the server asked to wait " + std::to_string(*asked) + " seconds)");
        return false;
    }
    if (firstRetries_ >= kFirstAnswerRetries) return false;
    const std::int64_t milliseconds =
        asked ? *asked * 1000 : static_cast<std::int64_t>(options_.firstRetryMilliseconds) << firstRetries_;
    ++firstRetries_;
    serverWaitSeconds_ = std::max<std::int64_t>(asked.value_or(0), (milliseconds + 999) / 1000);
    Notice("the server answered " + description +
           (asked ? " and asked to wait " + std::to_string(*asked) + " seconds" : std::string()) +
           ": asking again in " + std::to_string(serverWaitSeconds_) + " seconds");
    retryTimer_.SetInterval(static_cast<int>(std::max<std::int64_t>(1, milliseconds)));
    retryTimer_.SetEnabled(true);
    return true;
}

bool ClsMultiConnection::ParkTurnedAway(CDownload& sender, std::int32_t number) {
    // Turned away at a new request, the first connection's too once it has
    // gone on from its own share: bytes it wrote before stay its own.
    if (!aceptBytesRange_ || !TurnedAway(number) || sender.BytesThisRequest() > 0) return false;
    if (&sender == ClsDownload() && sender.RangeFirst() == 0) return false;
    // Only while the server serves others, or may still: a refusal can come
    // back before the answers of the connections it serves. When none is
    // left, the server is simply failing.
    const bool othersWork = std::any_of(collDownload_.begin(), collDownload_.end(), [&](const auto& c) {
        const std::int32_t state = c->State();
        return c.get() != &sender && !Parked(c.get()) && (IsUnderWay(state) || state == StateComplete);
    });
    if (!othersWork) return false;
    const ByteRange rest{sender.FilePos(), sender.BitesRangeEnd()};
    sender.GiveUpRest();
    parked_.push_back(&sender);
    if (rest.end > rest.start) {
        orphans_.push_back(rest);
        std::sort(orphans_.begin(), orphans_.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    }
    const int working = static_cast<int>(collDownload_.size() - parked_.size());
    int& remembered = WorkingConnections()[OriginOf(ClsDownload()->URL())];
    remembered = remembered == 0 ? working : std::min(remembered, working);
    Notice("the server turned a further connection away (" + LastErrorDescription() + "): going on with " +
           std::to_string(working));
    // Not a failure of the download: its bytes are the others' now.
    SetError(0, {});
    GiveOrphansToIdle();
    if (!gone_) SaveControl();
    ScheduleProbe(sender);
    return true;
}

void ClsMultiConnection::ScheduleProbe(const CDownload& turnedAway) {
    if (probeTimer_.Enabled() || probes_ >= kProbes) return;
    std::int64_t milliseconds = options_.serverProbeMilliseconds;
    if (const auto& asked = turnedAway.RetryAfter(); asked && *asked <= kLongestServerWaitSeconds)
        milliseconds = std::max<std::int64_t>(milliseconds, *asked * 1000);
    probeTimer_.SetInterval(static_cast<int>(std::max<std::int64_t>(1, milliseconds)));
    probeTimer_.SetEnabled(true);
}

void ClsMultiConnection::ProbeTick() {
    probeTimer_.SetEnabled(false);
    if (parked_.empty() || finalFailed_ || !ClsDownload() || ClsDownload()->State() == StatePaused) return;
    const bool receiving = std::any_of(collDownload_.begin(), collDownload_.end(),
                                       [](const auto& c) { return IsUnderWay(c->State()); });
    if (!receiving) return;
    // One at a time: a refusal parks it again, and the next try waits again.
    ++probes_;
    CDownload* probe = parked_.back();
    parked_.pop_back();
    if (!HandOver(*probe)) parked_.push_back(probe);
}

void ClsMultiConnection::GiveOrphansToIdle() {
    const auto alive = alive_;
    for (std::size_t i = 0; i < collDownload_.size() && !orphans_.empty(); ++i) {
        CDownload& c = *collDownload_[i];
        if (c.State() != StateComplete) continue;
        HandOver(c);
        // A failed start may have ended the download, and its owner released it.
        if (!*alive) return;
    }
}

}  // namespace engine
