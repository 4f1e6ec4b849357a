// How a connection goes on with another range of its download: the speed a
// hand-over is judged by, the connection kept open at the count, and the
// range taken on it (or on a new connection when none was kept).
#include "engine/CDownload.h"

#include <algorithm>

#include "engine/HttpResponse.h"
#include "engine/RequestBuilder.h"

namespace engine {

namespace {

// A request younger than this is judged by the connection's previous one.
constexpr double kYoungRequestSeconds = 0.5;
// The shortest span a recent speed is measured over: several round trips,
// so that a loss's recovery does not read as a stall.
constexpr double kRecentSeconds = 0.4;
// Reading more than this only to keep the connection costs more than a new
// one; the overlap byte of a range is what is usually left.
constexpr std::int64_t kDrainLimit = 64 * 1024;
// How often a connection on its range's last piece asks again for bytes to
// take ahead while there is nothing to take, or it is not time yet.
constexpr auto kTakeAheadRetry = std::chrono::milliseconds(100);
// What it takes next is chosen once it has no more than this left: long
// enough for the request to cross a slow link before the last byte, late
// enough to be chosen on the speeds of the end. Reserved earlier, the bytes
// would wait for a connection that may turn out the slowest, while others
// stand idle beside them.
constexpr double kTakeAheadSeconds = 0.5;

}  // namespace

double CDownload::BytesPerSecond() const {
    const double seconds = RequestSeconds();
    if (seconds < kYoungRequestSeconds && lastBytesPerSecond_ > 0.0) return lastBytesPerSecond_;
    if (seconds <= 0.0) return 0.0;
    return static_cast<double>(bitsDownload_ - bitsAtRequest_) / seconds;
}

void CDownload::NoteProgress() {
    const auto now = std::chrono::steady_clock::now();
    if (progress_.back().at != std::chrono::steady_clock::time_point{} &&
        now - progress_.back().at < std::chrono::milliseconds(200))
        return;
    std::rotate(progress_.begin(), progress_.begin() + 1, progress_.end());
    progress_.back() = {now, bitsDownload_};
}

double CDownload::RecentBytesPerSecond() const {
    const auto first = std::find_if(progress_.begin(), progress_.end(), [](const Progress& p) {
        return p.at != std::chrono::steady_clock::time_point{};
    });
    if (first == progress_.end()) return -1.0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first->at).count();
    if (seconds < kRecentSeconds) return -1.0;
    return static_cast<double>(bitsDownload_ - first->bytes) / seconds;
}

void CDownload::RememberSpeed() {
    if (requestBegan_ == std::chrono::steady_clock::time_point{}) return;
    const double seconds = RequestSeconds();
    const std::int64_t bytes = bitsDownload_ - bitsAtRequest_;
    // Counters already set for a new range say nothing of the last request.
    if (seconds >= kYoungRequestSeconds && bytes > 0) lastBytesPerSecond_ = static_cast<double>(bytes) / seconds;
}

void CDownload::BeginRequestClock() {
    RememberSpeed();
    requestBegan_ = std::chrono::steady_clock::now();
    progress_ = {};
    bitsAtRequest_ = bitsDownload_;
}

// A new request, on a new connection or a kept one: its stall and header
// waits count from now, and so does its speed.
void CDownload::StartRequestWatch() {
    periodSeconds_ = 0;
    headerSeconds_ = 0;
    heardBytes_ = 0;
    stallTimer_.SetEnabled(true);
    BeginRequestClock();
}

void CDownload::ReadThroughEvents() {
    directReceive_ = false;
    cmSocket->SetDirectReceive(false);
    if (receiveHeld_) {
        receiveHeld_ = false;
        cmSocket->HoldReceive(false);
    }
}

void CDownload::MeasureWholeRequest() {
    const double seconds = RequestSeconds();
    if (seconds > 0.0 && bitsDownload_ > bitsAtRequest_)
        lastBytesPerSecond_ = static_cast<double>(bitsDownload_ - bitsAtRequest_) / seconds;
}

void CDownload::SetRange(std::int64_t start, std::int64_t end) {
    bitesRangeStart_ = start;
    filePos_ = start;
    rangeEnd_ = end;
    continuing_ = fileHandler_ != 0;
    redirects_ = 0;
    lastErrorNumber_ = 0;
    lastErrorDescription_.clear();
}

bool CDownload::TakeAheadAnswer() {
    pieceEnd_ = *aheadPiece_;
    aheadPiece_.reset();
    if (aheadBytes_.empty()) return false;
    piece_ = std::move(aheadBytes_);
    aheadBytes_.clear();
    kept_.Answered();
    state_ = StateDownloading;
    return true;
}

bool CDownload::KeepConnection() {
    if (!keepAlive_ || !cmSocket || chunked_ || bodyRemaining_ < 0 || bodyRemaining_ > kDrainLimit) return false;
    // A whole answer asked ahead is more than a drain.
    if (aheadPiece_) return false;
    if (!KeepsConnectionOpen(headerText_)) return false;
    ReadThroughEvents();
    kept_.Keep(bodyRemaining_);
    socketCarried_ = true;
    return true;
}

void CDownload::DrainPiece(sockets::CSocketMaster& socket) {
    piece_.clear();
    sockets::DataValue data = sockets::DataValue::ByteArray(std::move(piece_));
    socket.GetData(data, sockets::vbByteArray);
    piece_ = data.TakeBytes();
    const auto n = static_cast<std::int64_t>(piece_.size());
    heardBytes_ += n;
    switch (kept_.Drain(n, &bodyRemaining_)) {
    case KeptConnection::Drained::Untrusted:
        DropKeptConnection();
        return;
    case KeptConnection::Drained::More:
    case KeptConnection::Drained::Free:
        return;
    case KeptConnection::Drained::SendNext:
        SendRequest(socket);
        return;
    }
}

bool CDownload::RetryIfReused() {
    if (!kept_.Unanswered() || !headerText_.empty()) return false;
    kept_.Answered();
    ReleaseSocket();
    NewSocket();
    StartRequest();
    return true;
}

void CDownload::DropKeptConnection() {
    const bool waiting = kept_.Drop();
    ReleaseSocket();
    if (!waiting) return;
    NewSocket();
    StartRequest();
}

void CDownload::ReleaseKeptConnection() {
    if (state_ != StateComplete || !kept_.Kept()) return;
    kept_.Drop();
    ReleaseSocket();
}

bool CDownload::TakeAheadDue() {
    // Only a ranged answer that ends with the range, or little after it: the
    // first connection's answer for the whole file is closed at its count.
    if (!listener_ || !keepAlive_ || !socketCarried_ || rangeEnd_ <= 0 || fileSize_ <= 0 || aheadTake_ ||
        bodyRemaining_ - (fileSize_ - bitsDownload_) > kDrainLimit)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTakeAhead_) return false;
    nextTakeAhead_ = now + kTakeAheadRetry;
    const double speed = BytesPerSecond();
    return speed > 0.0 && static_cast<double>(fileSize_ - bitsDownload_) <= speed * kTakeAheadSeconds;
}

bool CDownload::AskAhead() {
    if (aheadPiece_ || aheadRefused_ || !cmSocket || state_ != StateDownloading || chunked_ || bodyRemaining_ <= 0)
        return true;
    const bool lastPiece = pieceEnd_ <= 0 || pieceEnd_ >= rangeEnd_;
    if (lastPiece && !TakeAheadDue()) return true;
    // A plain proxy may not pass a second request before the first answer.
    if (route_ == Route::Proxy || !KeepsConnectionOpen(headerText_)) return true;
    std::int64_t piece = 0;
    std::string request;
    if (!lastPiece) {
        request = RangeRequest(pieceEnd_, rangeEnd_, AsksRange(), &piece);
    } else {
        const std::optional<ByteRange> take = listener_->TakeAhead(*this, fileSize_ - bitsDownload_);
        if (!take || take->end <= take->start) return true;
        aheadTake_ = *take;
        aheadIsTake_ = true;
        request = RangeRequest(take->start, take->end, true, &piece);
    }
    if (Options().trace) Options().trace(connectionNumber_, MaskCredentials(request));
    const std::shared_ptr<sockets::CSocketMaster> socket = cmSocket;
    sendingAhead_ = true;
    try {
        socket->SendData(std::move(request));
    } catch (const sockets::SocketException&) {
        aheadRefused_ = true;
    }
    sendingAhead_ = false;
    if (!aheadRefused_) {
        aheadPiece_ = piece;
        return true;
    }
    aheadIsTake_ = false;
    // Already closing from the server's side: this socket reads no more.
    RestartWithoutAhead();
    return false;
}

void CDownload::RestartWithoutAhead() {
    aheadRefused_ = true;
    const std::int64_t from = filePos_;
    const std::int64_t end = rangeEnd_;
    ResetConnection();
    Download(std::nullopt, std::nullopt, from, end);
}

std::int64_t CDownload::AskedEnd() const {
    if (aheadPiece_ && !aheadIsTake_) return *aheadPiece_ > 0 ? *aheadPiece_ : BitesRangeEnd();
    return pieceEnd_ > 0 ? pieceEnd_ : BitesRangeEnd();
}

void CDownload::NextPiece() {
    const std::shared_ptr<sockets::CSocketMaster> socket = cmSocket;
    const std::int64_t from = filePos_;
    const std::int64_t end = rangeEnd_;
    if (!socket || chunked_ || !KeepsConnectionOpen(headerText_)) {
        ResetConnection();
        Download(std::nullopt, std::nullopt, from, end);
        return;
    }
    ReadThroughEvents();
    bitesRangeStart_ = from;
    ResetResponse();
    state_ = StateConnected;
    socketCarried_ = true;
    // A whole piece is a fair measure of the connection, however short: the
    // next piece is sized by it.
    MeasureWholeRequest();
    BeginRequestClock();
    // Unanswered on a kept connection: a close now asks again on a new one.
    kept_.Keep(0);
    kept_.TakeRequest();
    if (!aheadPiece_) {
        SendRequest(*socket);
        return;
    }
    // The next piece was asked already; its answer may have begun in the
    // bytes read with the last one's end.
    if (TakeAheadAnswer()) HandleHeaderPiece();
}

void CDownload::GiveUpRest() {
    ResetConnection();
    rangeEnd_ = filePos_;
    fileSize_ = bitsDownload_;
    state_ = StateComplete;
}

void CDownload::EndAt(std::int64_t at) {
    ResetConnection();
    at = std::clamp(at, RangeFirst(), filePos_);
    bitsDownload_ -= filePos_ - at;
    filePos_ = at;
    rangeEnd_ = at;
    fileSize_ = bitsDownload_;
    state_ = StateComplete;
}

void CDownload::CutRangeEnd(std::int64_t end) {
    const std::int64_t old = BitesRangeEnd();
    if (end >= old || end <= filePos_) return;
    fileSize_ -= old - end;
    rangeEnd_ = end;
}

bool CDownload::KeepForAheadTake() {
    if (!aheadTake_ || !aheadIsTake_ || !aheadPiece_ || !cmSocket || bodyRemaining_ < 0 ||
        bodyRemaining_ > kDrainLimit)
        return false;
    ReadThroughEvents();
    overlapLeft_ = bodyRemaining_;
    return true;
}

void CDownload::TakeRange(std::int64_t start, std::int64_t end) {
    const bool askedAhead = aheadTake_ && aheadIsTake_ && aheadPiece_ && cmSocket && state_ == StateComplete &&
                            aheadTake_->start == start && aheadTake_->end == end;
    aheadTake_.reset();
    // An answer asked ahead for other bytes is not read.
    if (aheadIsTake_ && !askedAhead) ResetConnection();
    if (askedAhead) {
        // As from one piece to the next: the whole piece measures the connection.
        MeasureWholeRequest();
    } else {
        RememberSpeed();
    }
    bitsDownload_ = 0;
    fileSize_ = end - start;
    if (askedAhead) {
        ContinueAhead(start, end);
        return;
    }
    if (!KeptAlive()) {
        ResetConnection();
        Download(std::nullopt, std::nullopt, start, end);
        return;
    }
    SetRange(start, end);
    // The last answer's rest, still to be drained, is not the next one's.
    const std::int64_t draining = bodyRemaining_;
    ResetResponse();
    if (kept_.Draining()) bodyRemaining_ = draining;
    state_ = StateConnected;
    StartRequestWatch();
    if (!kept_.TakeRequest()) return;
    OnSocketEvent([this](sockets::CSocketMaster& socket) { SendRequest(socket); });
}

void CDownload::ContinueAhead(std::int64_t start, std::int64_t end) {
    SetRange(start, end);
    ResetResponse();
    state_ = StateConnected;
    socketCarried_ = true;
    StartRequestWatch();
    // Unanswered on a kept connection: a close now asks again on a new one.
    kept_.Keep(0);
    kept_.TakeRequest();
    aheadIsTake_ = false;
    // Called from the listener's hand-over: what fails here fails this
    // connection, not the caller.
    if (TakeAheadAnswer()) RunGuarded([this] { HandleHeaderPiece(); });
}

}  // namespace engine
