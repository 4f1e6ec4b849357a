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

}  // namespace

double CDownload::BytesPerSecond() const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - requestBegan_).count();
    if (seconds < kYoungRequestSeconds && lastBytesPerSecond_ > 0.0) return lastBytesPerSecond_;
    if (seconds <= 0.0) return 0.0;
    return static_cast<double>(bitsDownload_ - bitsAtRequest_) / seconds;
}

void CDownload::RememberSpeed() {
    if (requestBegan_ == std::chrono::steady_clock::time_point{}) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - requestBegan_).count();
    const std::int64_t bytes = bitsDownload_ - bitsAtRequest_;
    // Counters already set for a new range say nothing of the last request.
    if (seconds >= kYoungRequestSeconds && bytes > 0) lastBytesPerSecond_ = static_cast<double>(bytes) / seconds;
}

void CDownload::BeginRequestClock() {
    RememberSpeed();
    requestBegan_ = std::chrono::steady_clock::now();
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

bool CDownload::KeepConnection() {
    // Reading more than this only to keep the connection costs more than a
    // new one; the overlap byte of a range is what is usually left.
    constexpr std::int64_t kDrainLimit = 64 * 1024;
    if (!keepAlive_ || !cmSocket || chunked_ || bodyRemaining_ < 0 || bodyRemaining_ > kDrainLimit) return false;
    // A whole answer asked ahead is more than a drain.
    if (aheadPiece_) return false;
    if (!KeepsConnectionOpen(headerText_)) return false;
    directReceive_ = false;
    cmSocket->SetDirectReceive(false);
    if (receiveHeld_) {
        receiveHeld_ = false;
        cmSocket->HoldReceive(false);
    }
    kept_.Keep(bodyRemaining_);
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

bool CDownload::AskAhead() {
    if (aheadPiece_ || aheadRefused_ || !cmSocket || state_ != StateDownloading || chunked_ || bodyRemaining_ <= 0 ||
        pieceEnd_ <= 0 || pieceEnd_ >= rangeEnd_)
        return true;
    // A plain proxy may not pass a second request before the first answer.
    if (route_ == Route::Proxy || !KeepsConnectionOpen(headerText_)) return true;
    std::int64_t piece = 0;
    std::string request = RangeRequest(pieceEnd_, &piece);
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
    if (aheadPiece_) return *aheadPiece_ > 0 ? *aheadPiece_ : BitesRangeEnd();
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
    directReceive_ = false;
    socket->SetDirectReceive(false);
    if (receiveHeld_) {
        receiveHeld_ = false;
        socket->HoldReceive(false);
    }
    bitesRangeStart_ = from;
    ResetResponse();
    state_ = StateConnected;
    // A whole piece is a fair measure of the connection, however short: the
    // next piece is sized by it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - requestBegan_).count();
    if (seconds > 0.0 && bitsDownload_ > bitsAtRequest_)
        lastBytesPerSecond_ = static_cast<double>(bitsDownload_ - bitsAtRequest_) / seconds;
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
    pieceEnd_ = *aheadPiece_;
    aheadPiece_.reset();
    if (aheadBytes_.empty()) return;
    piece_ = std::move(aheadBytes_);
    aheadBytes_.clear();
    kept_.Answered();
    state_ = StateDownloading;
    HandleHeaderPiece();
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

void CDownload::TakeRange(std::int64_t start, std::int64_t end) {
    RememberSpeed();
    bitsDownload_ = 0;
    fileSize_ = end - start;
    if (!KeptAlive()) {
        ResetConnection();
        Download(std::nullopt, std::nullopt, start, end);
        return;
    }
    bitesRangeStart_ = start;
    filePos_ = start;
    rangeEnd_ = end;
    continuing_ = fileHandler_ != 0;
    redirects_ = 0;
    lastErrorNumber_ = 0;
    lastErrorDescription_.clear();
    // The last answer's rest, still to be drained, is not the next one's.
    const std::int64_t draining = bodyRemaining_;
    ResetResponse();
    if (kept_.Draining()) bodyRemaining_ = draining;
    state_ = StateConnected;
    StartRequestWatch();
    if (!kept_.TakeRequest()) return;
    OnSocketEvent([this](sockets::CSocketMaster& socket) { SendRequest(socket); });
}

}  // namespace engine
