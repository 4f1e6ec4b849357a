// One HTTP/1.1 GET over one connection: a whole file, which it names and
// creates in the destination folder, or one byte range of a file another
// connection opened, written straight into the file at its own offset.
// Reports through four events to one listener and properties polled by its
// owner. UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <exception>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ChunkedDecoder.h"
#include "engine/DownloadFailure.h"
#include "engine/DownloadState.h"
#include "engine/HttpResponse.h"
#include "engine/KeptConnection.h"
#include "engine/ProxyTunnel.h"
#include "engine/RangeSplit.h"
#include "engine/RateLimiter.h"
#include "engine/StretchCheck.h"
#include "engine/RequestOptions.h"
#include "engine/Validators.h"
#include "platform/Files.h"
#include "platform/Timer.h"
#include "sockets/CSocketMaster.h"
#include "sockets/CSocketMasterEvents.h"
#include "sockets/TlsClientContext.h"

namespace engine {

class CDownload;

// The listener of a connection (non-owning). It may drop the connection from
// inside any event; the connection touches nothing of itself afterwards. An
// exception thrown from Starting or DataArrival fails the connection: a
// DownloadFailure with its own number, any other as ErrInternal.
class CDownloadEvents {
public:
    virtual ~CDownloadEvents() = default;
    // The header has ended and the file is ready; the listener may change
    // the connection's FileSize here.
    virtual void Starting(CDownload& /*sender*/, std::int64_t /*FileSize*/, const std::string& /*Header*/) {}
    // A received piece of bytesTotal bytes (possibly 0) has been written.
    virtual void DataArrival(CDownload& /*sender*/, std::int64_t /*bytesTotal*/) {}
    virtual void Error(CDownload& /*sender*/, std::int32_t /*Number*/, const std::string& /*Description*/) {}
    // The server closed and the connection ended complete.
    virtual void Completed(CDownload& /*sender*/) {}
    // The connection has just become complete (state 4), whichever way: by its
    // count, by its response's end or by the server's close (after Completed).
    virtual void Finished(CDownload& /*sender*/) {}
    // Creates the connection's data file name in its destination, never
    // over an existing file (0 with EEXIST in *error: the connection tries
    // the next numbered name); the listener may first make what belongs
    // beside it. A throw fails the connection.
    virtual platform::files::FileHandle CreateDataFile(CDownload& sender, const std::string& name, int* error);
    // The last bytes of the connection's range are asked for, their answer
    // has begun and inFlight of them are still to come: the bytes it goes on
    // with once they are in, reserved for it from now on, so that it asks
    // for them on the same connection before this answer ends; none when
    // nothing is worth taking yet (it is asked again as the bytes come).
    // The reserved bytes are handed to it with TakeRange when it finishes,
    // or given back by the listener if it fails or pauses first. The
    // listener must not drop the connection here.
    virtual std::optional<ByteRange> TakeAhead(CDownload& /*sender*/, std::int64_t /*inFlight*/) {
        return std::nullopt;
    }
};

class CDownload : private sockets::CSocketMasterEvents {
public:
    static constexpr std::int64_t kStallBytes = 1024;

    CDownload();
    ~CDownload() override;
    CDownload(const CDownload&) = delete;
    CDownload& operator=(const CDownload&) = delete;

    void SetListener(CDownloadEvents* listener) { listener_ = listener; }

    // Properties.
    const std::string& URL() const { return url_; }
    void SetURL(const std::string& value);
    const std::string& Destination() const { return destination_; }
    void SetDestination(const std::string& value);
    const std::string& Proxy() const { return proxy_; }
    void SetProxy(const std::string& value);
    std::int32_t ProxyPort() const { return proxyPort_; }
    void SetProxyPort(std::int32_t value) { proxyPort_ = value; }
    std::int32_t AccessType() const { return accessType_; }
    void SetAccessType(std::int32_t value) { accessType_ = value; }
    // Shared with the other connections of the download; outlives them.
    const RequestOptions& Options() const { return *options_; }
    void SetOptions(const RequestOptions* value) { options_ = value ? value : &kNoOptions; }
    // Bytes per second this connection may receive; 0 for no limit. Past its
    // budget a spliced body waits to be taken, any other the socket's reads.
    void SetRateLimit(std::int64_t bytesPerSecond) { rateLimiter_.SetRate(bytesPerSecond); }
    std::int64_t RateLimit() const { return rateLimiter_.Rate(); }
    // The connection's place in its download (0 the first), named in traces.
    int ConnectionNumber() const { return connectionNumber_; }
    void SetConnectionNumber(int value) { connectionNumber_ = value; }
    // The TLS context of the download, shared by its connections so that
    // the later ones resume the first one's session. Made from Options()
    // at the first https request when none was given.
    const std::shared_ptr<sockets::TlsClientContext>& TlsContext() const { return tlsContext_; }
    void SetTlsContext(std::shared_ptr<sockets::TlsClientContext> value) { tlsContext_ = std::move(value); }
    // Whether the last TLS handshake of this connection resumed a session.
    bool TlsResumed() const { return tlsResumed_; }
    bool DisableRedirection() const { return disableRedirection_; }
    void SetDisableRedirection(bool value) { disableRedirection_ = value; }

    // The size of the whole file when the download knows it (0 otherwise):
    // no range asked for reaches past its last byte.
    std::int64_t WholeSize() const { return wholeSize_; }
    void SetWholeSize(std::int64_t value) { wholeSize_ = value; }

    std::int64_t FileSize() const { return fileSize_; }
    void SetFileSize(std::int64_t value) { fileSize_ = value; }
    std::int64_t FilePos() const { return filePos_; }
    void SetFilePos(std::int64_t value) { filePos_ = value; }
    platform::files::FileHandle FileHandler() const { return fileHandler_; }
    void SetFileHandler(platform::files::FileHandle value) { fileHandler_ = value; }
    platform::files::FileHandle FileNumber() const { return fileNumber_; }

    const std::string& FileName() const { return fileName_; }
    std::int64_t BitsDownload() const { return bitsDownload_; }
    std::int64_t BitesRangeStart() const { return bitesRangeStart_; }
    std::int64_t BitesRangeEnd() const { return rangeEnd_ != 0 ? rangeEnd_ : fileSize_; }
    std::int32_t State() const { return state_; }
    bool WasRedirected() const { return wasRedirected_; }
    std::int32_t Percentage() const;
    const std::string& HeaderText() const { return headerText_; }
    bool HeaderDone() const { return headerDone_; }

    // The wait the last refused answer asked for (Retry-After of a 408, 429
    // or 503, in seconds); nullopt when it asked for none.
    const std::optional<std::int64_t>& RetryAfter() const { return retryAfter_; }
    // Ends the range where its written bytes end, complete: the rest is for
    // another connection to fetch.
    void GiveUpRest();
    // Ends the range at `at` (between its start and where its written bytes
    // end), complete, its connection closed: another connection wrote the
    // same bytes from there on.
    void EndAt(std::int64_t at);

    // The last failure (number 0 and empty text when none since the start).
    std::int32_t LastErrorNumber() const { return lastErrorNumber_; }
    const std::string& LastErrorDescription() const { return lastErrorDescription_; }

    // The version of the file the download began with: every later range
    // request carries If-Range with it, and a response of another version
    // fails with ErrFileChanged (a 200 of the same version to a range
    // request with ErrRangeIgnored) before it writes a byte.
    const Validators& FileValidators() const { return validators_; }
    void SetValidators(Validators value) { validators_ = std::move(value); }
    // Where its current range starts (a resumed range asks from FilePos).
    std::int64_t RangeFirst() const { return filePos_ - bitsDownload_; }
    // Bytes per second of the request under way; in its first half second, when
    // a slow start and the first byte's wait would understate it, that of
    // the connection's previous request, when it had one.
    double BytesPerSecond() const;
    // Bytes per second of the request under way over about its last half
    // second, from the progress noted with NoteProgress; below 0 while it is
    // too young for that. A connection that lost packets late falls behind
    // its average, which still counts its good start.
    double RecentBytesPerSecond() const;
    void NoteProgress();
    // Bytes written since the request under way went out.
    std::int64_t BytesThisRequest() const { return bitsDownload_ - bitsAtRequest_; }
    // Seconds since the request under way began, its connection's opening
    // included.
    double RequestSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - requestBegan_).count();
    }

    // Hand-over of work between the connections of a download.
    // A range that reaches its count with little of its response left keeps
    // the connection open for a next range, when the server allows it.
    void SetKeepAlive(bool value) { keepAlive_ = value; }
    // Complete, with the connection to the server still open for a next range.
    bool KeptAlive() const { return state_ == StateComplete && cmSocket && kept_.Kept(); }
    // Closes the connection KeptAlive kept.
    void ReleaseKeptConnection();
    // Where the bytes asked for by the request under way end, when it asks
    // for a piece of the range; 0 when it asks for the rest of the range.
    std::int64_t PieceEnd() const { return pieceEnd_; }
    // One past the last byte this connection has asked for: the end of the
    // piece asked ahead, else of the piece under way, else of its range.
    // Bytes below it are never handed to another connection.
    std::int64_t AskedEnd() const;
    // Whether it walks its range in pieces (a ranged request on a kept
    // connection): what it asked for is never cut, only what is beyond.
    bool WalksInPieces() const { return keepAlive_ && AsksRange() && rangeEnd_ > 0; }
    // Moves the end of the range down to end (above FilePos): the connection
    // writes nothing from there on and ends its response there.
    void CutRangeEnd(std::int64_t end);
    // A complete connection goes on with [start, end) of the same open file,
    // counted afresh: on the connection it kept when there is one, otherwise
    // on a new one. Bytes it reserved ahead (TakeAhead) and asked for on its
    // connection are read from that answer, which follows the last one.
    void TakeRange(std::int64_t start, std::int64_t end);
    // The bytes reserved ahead are the download's again: an answer asked for
    // them on this connection is never read.
    void DropAheadTake() { aheadTake_.reset(); }

    // Operations.
    // A new socket and zeroed counters; for an extra connection before Download.
    void Init();
    // A connection standing where an earlier run left its range [start, end)
    // with written bytes on the disk: paused, or complete when nothing is
    // missing. A later Download from FilePos asks only for the rest.
    void Restore(std::int64_t start, std::int64_t end, std::int64_t written);
    // After Restore, before the connection writes again: the last stretch of
    // what it has written (at most 64 KiB) is asked for once more and compared
    // with the disk; bytes that differ fail it with ErrFileChanged before
    // anything is written over. False when nothing of the range is written.
    bool CheckStretchFirst();
    // The first written bytes of the file it holds stand for this download's
    // first bytes (a partial file another program left): the next Download
    // from FilePos asks for the rest, comparing the last stretch first.
    void ContinueAfter(std::int64_t written);
    // Writes into this open file, named name in the destination, instead of
    // creating one; the connection owns it from now on.
    void AdoptFile(platform::files::FileHandle file, const std::string& name);
    // Forgets every count and range, keeping the file: the next Download
    // from 0 writes the file again from its first byte.
    void Rewind();
    // Starts or restarts the request; an omitted argument keeps the stored
    // value. Without a range start it is a fresh start (counters zeroed).
    void Download(std::optional<std::string> URL = std::nullopt,
                  std::optional<std::string> Destination = std::nullopt,
                  std::optional<std::int64_t> BitesRangeStart = std::nullopt,
                  std::optional<std::int64_t> BitesRangeEnd = std::nullopt);
    // Closes the socket, forgets the header, keeps the counters.
    void Pause();
    // State 5 and the socket dropped.
    void Cancel();
    // Bytes written since the last call.
    std::int64_t GetLastBufferSize();
    // Closes the file when this connection opened it; forgets the handle in
    // any case (a closed handle may be reused by another file). False, with
    // errno in *error, when close() failed.
    bool CloseFile(int* error = nullptr);


private:
    // Socket events.
    void Connect() override;
    void DataArrival(std::int32_t bytesTotal) override;
    void CloseSck() override;
    void Error(std::int32_t Number, std::string& Description, std::int32_t sCode, const std::string& Source,
               const std::string& HelpFile, std::int32_t HelpContext, bool& CancelDisplay) override;

    using Failure = DownloadFailure;
    // Every piece of work that raises events runs through these: whatever
    // it throws fails the connection with the exception's own number,
    // unless a listener dropped the connection meanwhile.
    template <class Work>
    void RunGuarded(Work&& work) {
        const auto alive = alive_;
        try {
            work();
        } catch (const std::exception&) {
            if (*alive) FailWithCurrentException();
        }
    }
    // The same for an event of the socket, which is held for the call; none
    // when the socket is already gone.
    template <class Work>
    void OnSocketEvent(Work&& work) {
        const std::shared_ptr<sockets::CSocketMaster> socket = cmSocket;
        if (!socket) return;
        RunGuarded([&] { work(*socket); });
    }
    void NewSocket();
    void ReleaseSocket();
    void ResetConnection();
    void Fail(std::int32_t number, const std::string& description);
    // Inside a catch: fails with what the exception in flight stands for.
    void FailWithCurrentException();
    void ResetResponse();
    void StartRequest();
    void EnsureTlsContext();
    void SendTunnelRequest(sockets::CSocketMaster& socket);
    std::string ProxyFailureText(const std::string& what) const;
    // Each returns false when the connection must not go on (ended, dropped,
    // or restarted by a redirection).
    bool HandleHeaderPiece();
    bool BeginBody(std::size_t bodyOffset);
    void OpenTargetFile();
    bool WriteBody(std::string_view body);
    // What follows every written piece: the listener, then the end checks.
    bool FinishPiece(bool responseDone);
    // A plain body straight from the socket into the file.
    void ReceiveDirect(sockets::CSocketMaster& socket);
    // Writes at FilePos, never past the connection's count.
    void WriteBytes(std::string_view bytes);
    void HandleHeaderlessClose();
    // A range start, or a continuation into the open file of a range that
    // begins at byte 0: either asks only for its own bytes.
    bool AsksRange() const { return bitesRangeStart_ > 0 || (continuing_ && rangeEnd_ > 0); }
    void RefuseUnlessStatusLine() const;
    // State 4, then the Finished event.
    void Complete();
    void SendRequest(sockets::CSocketMaster& socket);
    // The request for the bytes of the range [.., end) from start; *piece
    // gets where the piece it asks for ends (0: the rest of the range).
    // ranged: a Range header even from byte 0 of the file.
    std::string RangeRequest(std::int64_t start, std::int64_t end, bool ranged, std::int64_t* piece) const;
    // On the last piece of the range: whether to ask the listener now for
    // bytes to take ahead.
    bool TakeAheadDue();
    // At the count, with bytes taken ahead asked for on the connection: the
    // connection stays for their answer behind the rest of this one.
    bool KeepForAheadTake();
    // The reserved bytes' answer, asked ahead, follows on the connection.
    void ContinueAhead(std::int64_t start, std::int64_t end);
    // The listener reads the body from now on (a drain, or an answer asked
    // ahead behind this one), and the socket's reads are no longer held.
    void ReadThroughEvents();
    // A request answered whole is a fair measure of its connection.
    void MeasureWholeRequest();
    // The range [start, end) this connection fetches next, counted afresh.
    void SetRange(std::int64_t start, std::int64_t end);
    // The answer asked ahead is now the one awaited; true when its first
    // bytes came already with the last one's end, and are in piece_.
    bool TakeAheadAnswer();
    // While a piece's body comes, the next piece is asked for on the same
    // connection, so that its answer follows this one's last byte without a
    // round trip between them. False when the connection went elsewhere.
    bool AskAhead();
    // The server went away while a piece was asked ahead, as one does that
    // closes after each answer without saying so: the rest of the range is
    // asked on a new connection, a piece at a time from then on.
    void RestartWithoutAhead();
    // At the count: whether the connection stays open for a next range.
    bool KeepConnection();
    // Bytes after the count on a kept connection: the rest of the response is
    // read and dropped, then the next request (if any is waiting) goes out.
    void DrainPiece(sockets::CSocketMaster& socket);
    // A kept connection that cannot serve: closed, and a waiting request
    // goes out on a new one.
    void DropKeptConnection();

    std::string url_;
    std::string firstUrl_;  // as the last Download call gave it, before any redirection
    std::string destination_;
    std::string proxy_;
    std::int32_t proxyPort_ = 0;
    std::int32_t accessType_ = 0;
    bool disableRedirection_ = false;
    std::string headerText_;
    bool headerDone_ = false;
    platform::files::FileHandle fileNumber_ = 0;
    platform::files::FileHandle fileHandler_ = 0;
    platform::files::FileHandle ownedFile_ = 0;  // the file this connection created
    std::string fileName_;
    std::int64_t fileSize_ = 0;
    std::int64_t wholeSize_ = 0;
    std::int64_t pieceEnd_ = 0;
    // The piece asked ahead: its end (0: the rest of the range); none when
    // nothing is asked beyond the piece under way.
    std::optional<std::int64_t> aheadPiece_;
    // Bytes read past the end of the response under way: the start of the
    // answer to the piece asked ahead.
    std::string aheadBytes_;
    // Bytes after the range that the listener reserved for this connection;
    // aheadPiece_ is their first piece's end when aheadIsTake_.
    std::optional<ByteRange> aheadTake_;
    bool aheadIsTake_ = false;
    // What is left of the last answer after its range's count, read and
    // dropped before the answer asked ahead begins.
    std::int64_t overlapLeft_ = 0;
    // The listener is asked for bytes to take ahead no more often than this.
    std::chrono::steady_clock::time_point nextTakeAhead_{};
    // The socket has carried a whole answer: its speed is its own, not still
    // that of its slow start or of the connection before it.
    bool socketCarried_ = false;
    bool sendingAhead_ = false;  // inside the send of the piece asked ahead
    bool aheadRefused_ = false;  // this connection's server closes under a request asked ahead
    // The piece asked for has come whole: the next one goes out on the same
    // connection when the server keeps it, else on a new one.
    void NextPiece();
    std::optional<std::int64_t> retryAfter_;
    std::int64_t bitsDownload_ = 0;
    std::int64_t bytesSinceLastQuery_ = 0;
    std::int64_t filePos_ = 0;
    std::int64_t bitesRangeStart_ = 0;
    std::int64_t rangeEnd_ = 0;
    std::int32_t state_ = StateStopped;
    bool wasRedirected_ = false;
    std::shared_ptr<sockets::CSocketMaster> cmSocket;
    std::shared_ptr<sockets::TlsClientContext> tlsContext_;
    bool tlsResumed_ = false;

    // How the request reaches its server.
    enum class Route { Direct, Proxy, Tunnel, Socks };
    Route route_ = Route::Direct;
    bool absoluteForm_ = false;      // the request target is the whole URL (through a proxy)
    std::string proxyShown_;         // "proxy host:port", for messages
    std::string proxyAuthorization_; // "Basic ..." or empty
    ProxyTunnel tunnel_;

    // The response being read.
    HeaderEndScanner headerScanner_;
    bool continuing_ = false;       // a restart that writes into the open file
    bool chunked_ = false;
    ChunkedDecoder chunkedDecoder_;
    std::int64_t bodyRemaining_ = -1;  // bytes the response still announces; -1 unknown
    int redirects_ = 0;
    bool bodyStarted_ = false;      // any response byte arrived for this request

    std::int64_t writtenThisPiece_ = 0;

    std::string piece_;  // receive buffer, reused for every piece
    void StallTick();
    platform::Timer stallTimer_;  // runs while a request is under way
    RateLimiter rateLimiter_;
    StretchCheck stretch_;  // bytes of the answer compared with the disk before any is written
    void ThrottleTick();
    platform::Timer throttleTimer_;  // runs while a limited body waits for its budget
    bool receiveHeld_ = false;       // the socket holds its reads meanwhile
    int periodSeconds_ = 0;       // whole seconds of the current stall period
    int headerSeconds_ = 0;       // whole seconds of the request without a whole header
    std::int64_t heardBytes_ = 0; // received from the server in the period
    Validators validators_;
    bool directReceive_ = false;  // the body moves from the socket to the file unseen
    bool keepAlive_ = false;
    KeptConnection kept_;  // complete, the connection still open for a next range
    bool RetryIfReused();
    std::chrono::steady_clock::time_point requestBegan_{};
    struct Progress {
        std::chrono::steady_clock::time_point at{};
        std::int64_t bytes = 0;
    };
    std::array<Progress, 3> progress_{};  // the oldest first
    std::int64_t bitsAtRequest_ = 0;
    double lastBytesPerSecond_ = 0.0;  // of the previous request
    void RememberSpeed();
    void BeginRequestClock();
    void StartRequestWatch();
    std::int32_t lastErrorNumber_ = 0;
    std::string lastErrorDescription_;
    CDownloadEvents* listener_ = nullptr;
    int connectionNumber_ = 0;
    static inline const RequestOptions kNoOptions{};
    const RequestOptions* options_ = &kNoOptions;
    // Cleared by the destructor: a handler that raised an event checks it
    // before touching the object again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace engine
