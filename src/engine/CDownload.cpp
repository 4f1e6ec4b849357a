#include "engine/CDownload.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <exception>
#include <string_view>

#include "engine/EngineErrors.h"
#include "engine/FileNameChoice.h"
#include "engine/FileNames.h"
#include "engine/ProxyEnvironment.h"
#include "engine/RangeSplit.h"
#include "engine/RequestBuilder.h"
#include "engine/ResponseCheck.h"
#include "engine/RetryAfter.h"
#include "engine/Url.h"
#include "sockets/Socks5Layer.h"

namespace engine {

namespace files = platform::files;

files::FileHandle CDownloadEvents::CreateDataFile(CDownload& sender, const std::string& name, int* error) {
    return files::CreateNew(sender.Destination() + name, error);
}

// How often a connection that used up its --limit-rate budget looks again.
constexpr int kThrottleMilliseconds = 50;

CDownload::CDownload() : stallTimer_([this] { StallTick(); }), throttleTimer_([this] { ThrottleTick(); }) {
    stallTimer_.SetInterval(1000);
    throttleTimer_.SetInterval(kThrottleMilliseconds);
}

void CDownload::ThrottleTick() {
    if (!cmSocket || state_ != StateDownloading) {
        throttleTimer_.SetEnabled(false);
        return;
    }
    if (rateLimiter_.Allowance() == 0) return;
    throttleTimer_.SetEnabled(false);
    if (receiveHeld_) {
        receiveHeld_ = false;
        cmSocket->HoldReceive(false);
    } else if (directReceive_) {
        // What the kernel holds for us raised no new notification while we
        // waited: take it now, as a notification would.
        DataArrival(0);
    }
}


void CDownload::StallTick() {
    if (!IsUnderWay(state_) || !cmSocket) {
        stallTimer_.SetEnabled(false);
        return;
    }
    if (!headerDone_) ++headerSeconds_;
    if (++periodSeconds_ >= Options().stallSeconds) {
        // Bytes held back by our own rate limit are not the server's slowness.
        if (heardBytes_ < kStallBytes && !throttleTimer_.Enabled()) {
            stallTimer_.SetEnabled(false);
            Fail(ErrStalled, "Less than 1 KiB from the server in " + std::to_string(Options().stallSeconds) + " seconds");
            return;
        }
        periodSeconds_ = 0;
        heardBytes_ = 0;
    }
    // Interim answers (100 Continue) without end are bytes, but never a
    // response: the whole header has the same time as a stalled body.
    if (!headerDone_ && headerSeconds_ >= Options().stallSeconds) {
        stallTimer_.SetEnabled(false);
        Fail(ErrStalled, "No whole response header from the server in " + std::to_string(Options().stallSeconds) + " seconds");
    }
}

CDownload::~CDownload() {
    *alive_ = false;
    ReleaseSocket();
    if (ownedFile_ != 0) files::Close(ownedFile_);
}

void CDownload::SetURL(const std::string& value) { url_ = std::string(TrimSpaces(value)); }
void CDownload::SetDestination(const std::string& value) { destination_ = std::string(TrimSpaces(value)); }
void CDownload::SetProxy(const std::string& value) { proxy_ = std::string(TrimSpaces(value)); }

std::int32_t CDownload::Percentage() const { return PercentageOf(bitsDownload_, fileSize_); }

std::int64_t CDownload::GetLastBufferSize() {
    const std::int64_t n = bytesSinceLastQuery_;
    bytesSinceLastQuery_ = 0;
    return n;
}

void CDownload::NewSocket() {
    ReleaseSocket();
    socketCarried_ = false;
    cmSocket = sockets::CSocketMaster::Create();
    cmSocket->SetListener(this);
}

void CDownload::ReleaseSocket() {
    if (!cmSocket) return;
    // The socket may be in the middle of raising an event to us: it keeps
    // itself alive for that call, and hears nothing more from us.
    std::shared_ptr<sockets::CSocketMaster> socket = std::move(cmSocket);
    cmSocket.reset();
    socket->SetListener(nullptr);
    directReceive_ = false;
    receiveHeld_ = false;
    // What was asked ahead on it is asked again on the next connection.
    aheadPiece_.reset();
    aheadIsTake_ = false;
    aheadBytes_.clear();
    overlapLeft_ = 0;
    try {
        socket->CloseSck();
    } catch (...) {
    }
}

void CDownload::ResetConnection() {
    ReleaseSocket();
    kept_.Forget();
    headerText_.clear();
    headerDone_ = false;
    fileNumber_ = 0;
    wasRedirected_ = false;
}

void CDownload::Init() {
    NewSocket();
    fileSize_ = 0;
    bitsDownload_ = 0;
    bytesSinceLastQuery_ = 0;
}

void CDownload::FailWithCurrentException() {
    try {
        throw;
    } catch (const DownloadFailure& f) {
        Fail(f.number, f.description);
    } catch (const sockets::SocketException& e) {
        Fail(e.Number, e.Description);
    } catch (const std::exception& e) {
        Fail(ErrInternal, e.what());
    }
}

void CDownload::Fail(std::int32_t number, const std::string& description) {
    state_ = StateError;
    ResetConnection();
    aheadTake_.reset();
    lastErrorNumber_ = number;
    lastErrorDescription_ = description;
    if (listener_) listener_->Error(*this, number, description);
}

void CDownload::Download(std::optional<std::string> URL, std::optional<std::string> Destination,
                         std::optional<std::int64_t> BitesRangeStart, std::optional<std::int64_t> BitesRangeEnd) {
    RunGuarded([&] {
        if (!cmSocket) NewSocket();
        if (URL) {
            SetURL(*URL);
            firstUrl_ = url_;
        }
        if (Destination) {
            SetDestination(*Destination);
            if (destination_.size() > 1 && destination_.back() != '/') destination_ += '/';
        }
        if (!BitesRangeStart) {
            NewSocket();
            fileSize_ = 0;
            bitsDownload_ = 0;
            bytesSinceLastQuery_ = 0;
            continuing_ = false;
        } else {
            bitesRangeStart_ = *BitesRangeStart;
            // Where it will write; known now, so that a pause before the
            // header resumes from the range's start, not from offset 0.
            filePos_ = *BitesRangeStart;
            // A restart of a connection whose file is open writes into it,
            // also from offset 0; it never names a second file.
            continuing_ = fileHandler_ != 0;
        }
        if (BitesRangeEnd) rangeEnd_ = *BitesRangeEnd;
        redirects_ = 0;
        lastErrorNumber_ = 0;
        lastErrorDescription_.clear();
        StartRequest();
    });
}

void CDownload::ResetResponse() {
    headerText_.clear();
    headerDone_ = false;
    headerScanner_.Reset();
    chunked_ = false;
    chunkedDecoder_.Reset();
    bodyRemaining_ = -1;
    nextTakeAhead_ = {};
}

void CDownload::StartRequest() {
    ResetResponse();
    retryAfter_.reset();

    const ParsedUrl url = ParseUrl(url_);
    if (!url.ok) throw Failure(ErrBadUrl, url.error);
    const bool https = url.scheme == "https";
    if (url.scheme != "http" && !https)
        throw Failure(ErrUnsupportedScheme,
                      "Unsupported protocol \"" + url.scheme + "\": only http and https are supported");

    route_ = Route::Direct;
    absoluteForm_ = false;
    proxyShown_.clear();
    proxyAuthorization_.clear();
    tlsResumed_ = false;
    std::string host = url.host;
    int port = url.port;
    if (accessType_ != 0) {
        // The proxy set on the connection itself.
        route_ = https ? Route::Tunnel : Route::Proxy;
        absoluteForm_ = !https && accessType_ == 1;
        host = proxy_;
        port = proxyPort_;
        proxyShown_ = "proxy " + proxy_ + ":" + std::to_string(proxyPort_);
    } else {
        const ProxyRoute proxy = ProxyFor(url, Options());
        if (!proxy.error.empty()) throw Failure(ErrProxy, proxy.error);
        if (proxy.use && proxy.kind != ProxyRoute::Kind::Http) {
            // The proxy's greeting sits under everything else: the request
            // and TLS go to the server as on a direct stream.
            route_ = Route::Socks;
            host = proxy.host;
            port = proxy.port;
            proxyShown_ = proxy.shown;
            sockets::Socks5Target target{url.host, url.port, proxy.kind == ProxyRoute::Kind::Socks5h, proxy.user,
                                         proxy.password};
            cmSocket->AddLayer([target](std::unique_ptr<sockets::Transport> lower, platform::net::Socket socket) {
                return std::make_unique<sockets::Socks5Layer>(std::move(lower), socket, target);
            });
        } else if (proxy.use) {
            route_ = https ? Route::Tunnel : Route::Proxy;
            absoluteForm_ = !https;
            host = proxy.host;
            port = proxy.port;
            proxyShown_ = proxy.shown;
            proxyAuthorization_ = proxy.authorization;
        }
    }
    tunnel_.Reset(proxyShown_);
    const std::shared_ptr<sockets::CSocketMaster> socket = cmSocket;
    if (https) {
        EnsureTlsContext();
        // Through a tunnel the handshake waits for the proxy's yes.
        if (route_ != Route::Tunnel) socket->StartTls(tlsContext_, url.host);
    }
    state_ = StateConnecting;
    StartRequestWatch();
    // GCC's sanitizer build wrongly sees the string alternative of the port
    // argument read uninitialised when it holds a number.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    socket->Connect(host, sockets::VariantArg(port));
#pragma GCC diagnostic pop
}

void CDownload::EnsureTlsContext() {
    if (tlsContext_) return;
    std::string error;
    sockets::TlsSettings settings;
    settings.caFile = Options().caFile;
    settings.insecure = Options().insecure;
    settings.workersFrom = Options().tlsWorkersFrom;
    tlsContext_ = sockets::TlsClientContext::Create(settings, &error);
    if (!tlsContext_) throw Failure(sockets::ErrTlsSetup, error);
}

std::string CDownload::ProxyFailureText(const std::string& what) const { return tunnel_.FailureText(what); }

void CDownload::SendTunnelRequest(sockets::CSocketMaster& socket) {
    std::string request = tunnel_.Request(url_, proxyAuthorization_);
    if (Options().trace) Options().trace(connectionNumber_, MaskCredentials(request));
    socket.SendData(std::move(request));
}

void CDownload::Connect() {
    OnSocketEvent([this](sockets::CSocketMaster& socket) {
        state_ = StateConnected;
        if (route_ == Route::Tunnel && !tunnel_.Open()) {
            SendTunnelRequest(socket);
            return;
        }
        tlsResumed_ = socket.TlsResumed();
        SendRequest(socket);
    });
}

void CDownload::SendRequest(sockets::CSocketMaster& socket) {
    std::string request = RangeRequest(bitesRangeStart_, rangeEnd_, AsksRange(), &pieceEnd_);
    if (Options().trace) Options().trace(connectionNumber_, MaskCredentials(request));
    socket.SendData(std::move(request));
}

std::string CDownload::RangeRequest(std::int64_t start, std::int64_t end, bool ranged, std::int64_t* piece) const {
    GetRequest asked;
    asked.url = url_;
    asked.absoluteForm = absoluteForm_;
    asked.options = &Options();
    asked.fieldsOrigin = Options().fieldsOrigin.empty() ? firstUrl_ : Options().fieldsOrigin;
    asked.ranged = ranged;
    asked.rangeStart = start;
    // A range reaches the first byte of the next one (read past, never
    // written), except at the end of the file: some servers refuse a range
    // past the last byte.
    asked.rangeLast = end > 0 ? end : -1;
    if (asked.rangeLast >= 0 && wholeSize_ > 0) asked.rangeLast = std::min(asked.rangeLast, wholeSize_ - 1);
    // A kept connection asks for a piece of its range at a time.
    *piece = 0;
    if (asked.ranged && keepAlive_ && end > 0) {
        const std::int64_t size = PieceSize(BytesPerSecond(), Options().pieces);
        if (start + size < end) {
            *piece = start + size;
            asked.rangeLast = *piece - 1;
        }
    }
    asked.ifRange = validators_.IfRange();
    if (route_ == Route::Proxy) asked.proxyAuthorization = proxyAuthorization_;
    return BuildGetRequest(asked);
}

void CDownload::DataArrival(std::int32_t /*bytesTotal*/) {
    const auto alive = alive_;
    OnSocketEvent([this, &alive](sockets::CSocketMaster& socket) {
        if (kept_.Kept()) {
            DrainPiece(socket);
            return;
        }
        if (headerDone_ && !AskAhead()) return;
        if (directReceive_) {
            ReceiveDirect(socket);
            return;
        }
        // The socket swaps its buffer with ours: no copy, no allocation.
        piece_.clear();
        sockets::DataValue data = sockets::DataValue::ByteArray(std::move(piece_));
        socket.GetData(data, sockets::vbByteArray);
        piece_ = data.TakeBytes();
        heardBytes_ += static_cast<std::int64_t>(piece_.size());
        if (overlapLeft_ > 0) {
            // The end of the range's last answer, beyond its count; the
            // answer asked ahead comes behind it.
            const auto n = std::min<std::size_t>(piece_.size(), static_cast<std::size_t>(overlapLeft_));
            piece_.erase(0, n);
            overlapLeft_ -= static_cast<std::int64_t>(n);
            if (piece_.empty()) return;
        }
        if (tunnel_.Awaiting()) {
            // Through the open tunnel the handshake with the origin begins.
            if (tunnel_.Feed(piece_, url_)) socket.StartTls(tlsContext_, ParseUrl(url_).host);
            return;
        }
        state_ = StateDownloading;
        if (!piece_.empty()) kept_.Answered();
        if (!headerDone_) {
            HandleHeaderPiece();
        } else {
            WriteBody(piece_);
        }
        // A body that cannot be spliced (chunked, TLS) waits for its budget
        // with the socket holding its reads.
        if (*alive && cmSocket.get() == &socket && state_ == StateDownloading && !directReceive_ &&
            rateLimiter_.Limited() && rateLimiter_.Allowance() == 0) {
            receiveHeld_ = true;
            socket.HoldReceive(true);
            throttleTimer_.SetEnabled(true);
        }
    });
}

bool CDownload::HandleHeaderPiece() {
    std::string_view piece(piece_);
    for (;;) {
        const std::size_t end = headerScanner_.Scan(piece);
        if (end == std::string_view::npos) {
            if (headerText_.size() + piece.size() > kMaxHeaderBytes)
                throw Failure(ErrHeaderTooLarge, "Response header too large (more than 64 KiB)");
            headerText_.append(piece);
            RefuseUnlessStatusLine();
            return false;
        }
        if (headerText_.size() + end > kMaxHeaderBytes)
            throw Failure(ErrHeaderTooLarge, "Response header too large (more than 64 KiB)");
        headerText_.append(piece.substr(0, end));
        piece.remove_prefix(end);
        RefuseUnlessStatusLine();
        if (Options().trace) Options().trace(connectionNumber_, MaskCredentials(headerText_));
        // An interim response (100 Continue) is followed by the real one.
        const StatusLine status = ParseStatusLine(headerText_);
        if (status.ok && status.code < 200 && status.code != 101) {
            headerText_.clear();
            headerScanner_.Reset();
            continue;
        }
        break;
    }
    headerDone_ = true;
    return BeginBody(static_cast<std::size_t>(piece.data() - piece_.data()));
}

void CDownload::RefuseUnlessStatusLine() const {
    // A banner or garbage fails at its first bytes: it never waits for a
    // blank line, and never becomes a file.
    if (!CouldBeStatusLine(headerText_))
        throw Failure(ErrBadResponse, "Malformed response from server: no HTTP status line");
}

bool CDownload::BeginBody(std::size_t bodyOffset) {
    AskedRequest asked;
    asked.throughPlainProxy = route_ == Route::Proxy;
    asked.proxyShown = proxyShown_;
    asked.urlShown = MaskPassword(url_);
    asked.followRedirects = !disableRedirection_;
    asked.ranged = AsksRange();
    asked.rangeStart = bitesRangeStart_;
    asked.rangeEnd = pieceEnd_ > 0 ? pieceEnd_ : rangeEnd_;
    asked.validators = validators_;
    ResponseDecision decision = CheckResponse(headerText_, asked);
    if (decision.verdict == ResponseDecision::Verdict::Redirect) {
        if (++redirects_ > kMaxRedirects) throw Failure(ErrTooManyRedirects, "Too many redirections (more than 20)");
        std::string target = ResolveLocation(url_, decision.location);
        const int redirects = redirects_;
        ResetConnection();
        url_ = std::move(target);
        wasRedirected_ = true;
        redirects_ = redirects;
        NewSocket();
        StartRequest();
        return false;
    }
    if (decision.verdict != ResponseDecision::Verdict::Accept) {
        if (AsksToComeBackLater(decision.number)) retryAfter_ = RetryAfterSeconds(headerText_, std::time(nullptr));
        throw Failure(decision.number, std::move(decision.text));
    }
    chunked_ = decision.chunked;
    bodyRemaining_ = decision.bodyRemaining;
    const std::int64_t contentLength = decision.contentLength;
    const bool ranged = asked.ranged;

    if (!ranged) fileSize_ = contentLength;
    if (ranged || continuing_) {
        fileNumber_ = fileHandler_;
        filePos_ = bitesRangeStart_;
        if (fileNumber_ == 0) throw Failure(ErrFileWrite, "No open file to write the range into");
    } else {
        OpenTargetFile();
        filePos_ = 0;
    }
    if (rangeEnd_ != 0) fileSize_ = rangeEnd_ - bitesRangeStart_ + bitsDownload_;

    const auto alive = alive_;
    if (listener_) listener_->Starting(*this, fileSize_, headerText_);
    if (!*alive || state_ != StateDownloading) return false;
    // A plain body needs no look at its bytes: from the next piece on they go
    // from the kernel to the file directly (decrypted on the way under TLS).
    // A limited TLS body keeps the buffered road, whose held reads leave the
    // records where the sender feels it.
    const bool tlsLimited = cmSocket && cmSocket->TlsActive() && rateLimiter_.Limited();
    // Bytes still to compare with the disk take the buffered road too.
    if (!chunked_ && cmSocket && cmSocket->SupportsDirectReceive() && !tlsLimited && stretch_.Left() == 0) {
        directReceive_ = true;
        cmSocket->SetDirectReceive(true);
    }
    if (!AskAhead()) return false;
    const bool goOn = WriteBody(std::string_view(piece_).substr(bodyOffset));
    // The header's piece is the last to pass through here: its room is given back.
    if (*alive && directReceive_) std::string().swap(piece_);
    return goOn;
}

bool CDownload::FinishPiece(bool responseDone) {
    const auto alive = alive_;
    if (listener_) listener_->DataArrival(*this, writtenThisPiece_);
    if (!*alive || state_ != StateDownloading) return false;

    if (fileSize_ > 0 && bitsDownload_ >= fileSize_) {
        bitsDownload_ = fileSize_;
        const bool aheadTake = KeepForAheadTake();
        if (!aheadTake && !KeepConnection()) ResetConnection();
        Complete();
        // Not taken at once: no one reads the answer asked ahead, and the
        // reserved bytes go out again on a new connection when taken.
        if (aheadTake && *alive && state_ == StateComplete && aheadIsTake_) ReleaseSocket();
        return false;
    }
    if (responseDone && pieceEnd_ > 0 && filePos_ == pieceEnd_) {
        NextPiece();
        return false;
    }
    if (responseDone) {
        if (fileSize_ > 0)
            throw Failure(ErrClosedEarly, "Server sent less data than asked for (" + std::to_string(bitsDownload_) +
                                              " of " + std::to_string(fileSize_) + " bytes)");
        ResetConnection();
        Complete();
        return false;
    }
    return true;
}

void CDownload::CloseSck() {
    const auto alive = alive_;
    OnSocketEvent([this, &alive](sockets::CSocketMaster&) {
        if (tunnel_.Awaiting()) throw Failure(ErrProxy, ProxyFailureText("closed the connection instead of answering CONNECT"));
        if (kept_.Kept()) {
            DropKeptConnection();
            return;
        }
        if (RetryIfReused()) return;
        if (!headerDone_) {
            HandleHeaderlessClose();
            return;
        }
        const bool unfinished = (chunked_ && !chunkedDecoder_.Done()) || bodyRemaining_ > 0 ||
                                (fileSize_ > 0 && bitsDownload_ < fileSize_);
        if (unfinished && aheadPiece_) {
            RestartWithoutAhead();
            return;
        }
        if (unfinished) throw Failure(ErrClosedEarly, "Connection closed before the end of the data");
        ResetConnection();
        state_ = StateComplete;
        if (listener_) listener_->Completed(*this);
        if (*alive && state_ == StateComplete) Complete();
    });
}

void CDownload::HandleHeaderlessClose() {
    // Whatever came before the close was not a whole header: never a file.
    if (headerText_.empty()) throw Failure(ErrEmptyReply, "Empty reply from server");
    throw Failure(ErrClosedEarly, "Connection closed before the end of the response header");
}

void CDownload::Complete() {
    state_ = StateComplete;
    if (listener_) listener_->Finished(*this);
}

void CDownload::Error(std::int32_t Number, std::string& Description, std::int32_t /*sCode*/,
                      const std::string& /*Source*/, const std::string& /*HelpFile*/, std::int32_t /*HelpContext*/,
                      bool& /*CancelDisplay*/) {
    const std::shared_ptr<sockets::CSocketMaster> socket = cmSocket;
    // Before anything reached the server, a failure is the proxy's.
    const bool atProxy = route_ != Route::Direct && (state_ == StateConnecting || tunnel_.Awaiting()) &&
                         !sockets::IsTlsError(Number);
    if (atProxy && Number == platform::ErrSocksUnresolved) {
        Fail(Number, Description);  // the server's name, not the proxy's
        return;
    }
    if (atProxy && Number == platform::ErrSocks) {
        Fail(ErrProxy, ProxyFailureText(Description));
        return;
    }
    if (atProxy) {
        Fail(ErrProxy, ProxyFailureText("cannot be reached: " + Description + " (error " + std::to_string(Number) + ")"));
        return;
    }
    const std::string description = Description;
    if (sendingAhead_) {
        aheadRefused_ = true;  // AskAhead goes on from here
        return;
    }
    if (aheadPiece_) {
        RunGuarded([this] { RestartWithoutAhead(); });
        return;
    }
    if (kept_.Kept() || (kept_.Unanswered() && headerText_.empty())) {
        // A kept connection failed: the range it finished is whole, and a
        // request sent on it goes out again on a new one.
        RunGuarded([this] {
            if (!RetryIfReused()) DropKeptConnection();
        });
        return;
    }
    Fail(Number, description);
}

void CDownload::Pause() {
    if (cmSocket) {
        const std::shared_ptr<sockets::CSocketMaster> socket = cmSocket;
        try {
            socket->CloseSck();
        } catch (...) {
        }
    }
    headerDone_ = false;
    headerText_.clear();
    directReceive_ = false;
    receiveHeld_ = false;
    aheadPiece_.reset();
    aheadIsTake_ = false;
    aheadBytes_.clear();
    overlapLeft_ = 0;
    aheadTake_.reset();
    kept_.Forget();
    state_ = StatePaused;
}

void CDownload::Cancel() {
    state_ = StateCancelled;
    aheadTake_.reset();
    try {
        ResetConnection();
    } catch (...) {
    }
}

bool CDownload::CloseFile(int* error) {
    bool ok = true;
    if (ownedFile_ != 0) {
        ok = files::Close(ownedFile_, error);
        ownedFile_ = 0;
    }
    fileNumber_ = 0;
    fileHandler_ = 0;
    return ok;
}

void CDownload::Restore(std::int64_t start, std::int64_t end, std::int64_t written) {
    bitesRangeStart_ = start;
    rangeEnd_ = end;
    fileSize_ = end - start;
    bitsDownload_ = written;
    filePos_ = start + written;
    bytesSinceLastQuery_ = 0;
    state_ = written >= end - start ? StateComplete : StatePaused;
}

void CDownload::AdoptFile(platform::files::FileHandle file, const std::string& name) {
    if (ownedFile_ != 0 && ownedFile_ != file) files::Close(ownedFile_);
    ownedFile_ = fileHandler_ = file;
    fileName_ = name;
}

bool CDownload::CheckStretchFirst() {
    const Stretch stretch = LastStretch(filePos_ - bitsDownload_, bitsDownload_);
    if (stretch.length == 0 || fileHandler_ == 0) return false;
    filePos_ -= stretch.length;
    bitsDownload_ -= stretch.length;
    stretch_ = StretchCheck(fileHandler_, stretch);
    if (state_ == StateComplete) state_ = StatePaused;
    return true;
}

void CDownload::ContinueAfter(std::int64_t written) {
    bitesRangeStart_ = 0;
    rangeEnd_ = 0;
    fileSize_ = 0;
    filePos_ = written;
    bitsDownload_ = written;
    bytesSinceLastQuery_ = 0;
    CheckStretchFirst();
}

void CDownload::Rewind() {
    stretch_ = StretchCheck();
    fileSize_ = 0;
    bitsDownload_ = 0;
    bytesSinceLastQuery_ = 0;
    filePos_ = 0;
    bitesRangeStart_ = 0;
    rangeEnd_ = 0;
}

}  // namespace engine
