#include "engine/ClsMultiConnection.h"

#include <algorithm>
#include <stdexcept>

#include "engine/EngineErrors.h"
#include "engine/FileNameChoice.h"
#include "engine/HandOver.h"
#include "engine/HttpResponse.h"
#include "engine/RangeSplit.h"
#include "engine/RefreshedLink.h"
#include "engine/Url.h"

namespace engine {

namespace files = platform::files;

namespace {

constexpr std::int64_t kWritebackBytes = 8 << 20;

// A file that keeps changing under a download is not chased for ever.
constexpr int kMaxStartOvers = 3;

std::string FolderWithSlash(std::string folder) {
    folder = std::string(TrimSpaces(folder));
    if (folder.size() > 1 && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

ClsMultiConnection::ClsMultiConnection()
    : retryTimer_([this] {
          retryTimer_.SetEnabled(false);
          CDownload* first = ClsDownload();
          if (first) first->Download(askedUrl_, destination_);
      }),
      probeTimer_([this] { ProbeTick(); }),
      saveTimer_([this] { SaveTick(); }),
      startOverTimer_([this] {
          startOverTimer_.SetEnabled(false);
          StartOver();
      }),
      handOverTimer_([this] { HandOverTick(); }) {
    startOverTimer_.SetInterval(1);
    handOverTimer_.SetInterval(kHandOverCheckMilliseconds);
}

ClsMultiConnection::~ClsMultiConnection() {
    *alive_ = false;
    // A whole file gets its last step; the work on any other stays continuable.
    if (keeper_.Active()) {
        if (State() == StateComplete) {
            CloseFile();
        } else {
            SaveControl();
        }
    }
    // The first connection closes the file it opened as it goes.
    collDownload_.clear();
}

std::unique_ptr<CDownload> ClsMultiConnection::NewConnection(std::int64_t rateLimit) {
    auto c = std::make_unique<CDownload>();
    c->SetListener(this);
    c->SetOptions(&options_);
    c->SetConnectionNumber(static_cast<int>(collDownload_.size()));
    c->SetValidators(validators_);
    c->SetRateLimit(rateLimit);
    c->SetWholeSize(totalSize_);
    // One TLS context per download: the later connections resume the first one's session.
    if (!collDownload_.empty()) c->SetTlsContext(collDownload_.front()->TlsContext());
    return c;
}

void ClsMultiConnection::Notice(const std::string& text) const {
    if (options_.notice) options_.notice(text);
}

void ClsMultiConnection::SetError(std::int32_t number, const std::string& description) {
    lastErrorNumber_ = number;
    lastErrorDescription_ = description;
}

void ClsMultiConnection::ResetDownload() {
    collDownload_.clear();
    endReported_ = false;
    doneRanges_.clear();
    doneBytes_ = 0;
    handOvers_ = 0;
    endGames_ = 0;
    duplicates_.clear();
    probes_ = 0;
    probeTimer_.SetEnabled(false);
    aceptBytesRange_ = false;
    rangeSize_ = 0;
    totalSize_ = 0;
    resuming_ = false;
    partialOfAnother_ = false;
    lastErrorNumber_ = 0;
    lastErrorDescription_.clear();
    validators_ = {};
    acceptRanges_ = rangesRefused_ = sizeChanged_ = gone_ = finalFailed_ = false;
    startOvers_ = 0;
    saveTimer_.SetEnabled(false);
    handOverTimer_.SetEnabled(false);
    startOverTimer_.SetEnabled(false);
    retryTimer_.SetEnabled(false);
    firstRetries_ = 0;
    serverWaitSeconds_ = 0;
    orphans_.clear();
    reserved_.clear();
    parked_.clear();
    keeper_.Reset();
}

void ClsMultiConnection::Download(const std::string& URL, const std::string& Destination) {
    const OwnerCall call(*this);
    ResetDownload();
    askedUrl_ = std::string(TrimSpaces(URL));
    options_.fieldsOrigin = askedUrl_;
    destination_ = FolderWithSlash(Destination);
    if (keeper_.OpenFolder(destination_)) {
        const std::string controlName = keeper_.FindFor(askedUrl_, options_);
        std::string why;
        if (!controlName.empty()) {
            bool ours = false;
            if (ContinueFrom(controlName, askedUrl_, &why, &ours)) {
                ResumeDownLoad();
                return;
            }
            // Only a data file its control file says is ours is written again.
            if (ours && StartOverInto(DataNameOf(controlName), why)) return;
            if (!ours && ContinueRefreshed(controlName)) return;
            if (!ours)
                Notice(destination_ + controlName + " is not a control file of this download (" + why + "): it and " +
                       DataNameOf(controlName) + " stay as they are" +
                       (options_.outputName.empty() ? ", and the download takes a free name" : ""));
        }
    }
    auto first = NewConnection(options_.limitRate);
    CDownload* raw = first.get();
    collDownload_.push_back(std::move(first));
    raw->Download(URL, Destination);
}

bool ClsMultiConnection::ContinuePartialFile(const std::string& URL, const std::string& Destination,
                                             const std::string& name) {
    const OwnerCall call(*this);
    ResetDownload();
    askedUrl_ = std::string(TrimSpaces(URL));
    options_.fieldsOrigin = askedUrl_;
    destination_ = FolderWithSlash(Destination);
    const std::string path = destination_ + name;
    int error = 0;
    const files::FileHandle data = files::OpenExisting(path, &error);
    if (data == 0) {
        SetError(ErrFileCreate, "Cannot open the file \"" + path + "\": " + files::ErrorText(error));
        return false;
    }
    const std::int64_t size = std::max<std::int64_t>(0, files::SizeOf(data));
    partialOfAnother_ = true;
    partialSize_ = size;
    numOfConnections_ = 1;
    auto c = NewConnection(options_.limitRate);
    c->AdoptFile(data, name);
    c->SetDestination(destination_);
    c->ContinueAfter(size);
    CDownload* raw = c.get();
    collDownload_.push_back(std::move(c));
    Notice("continuing " + path + " after its " + std::to_string(size) + " bytes, once the last " +
           std::to_string(size - raw->FilePos()) + " of them are the server's");
    raw->Download(askedUrl_, destination_, raw->FilePos(), std::nullopt);
    return true;
}

void ClsMultiConnection::Starting(CDownload& sender, std::int64_t FileSize, const std::string& Header) {
    // Every header after the split must describe the file that was split;
    // the throw fails that connection before it writes a byte.
    if (aceptBytesRange_) {
        const std::optional<std::int64_t> size = FullSizeOf(Header);
        if (size && *size != totalSize_) {
            sizeChanged_ = true;
            throw DownloadFailure(ErrFileChanged, "The file changed on the server: it has " + std::to_string(*size) +
                                                      " bytes now, " + std::to_string(totalSize_) +
                                                      " when the download began");
        }
    }
    if (&sender == ClsDownload()) ClsDownload_Starting(FileSize, Header);
}

void ClsMultiConnection::Error(CDownload& sender, std::int32_t Number, const std::string& Description) {
    SetError(Number, Description);
    // Bytes it asked for ahead are fetched by whoever takes them next.
    GiveBackReserved(&sender);
    if (&sender == ClsDownload() && RetryFirstAnswer(sender, Number, Description)) return;
    if (partialOfAnother_ && (Number == ErrFileChanged || Number == ErrRangeIgnored || Number == 416 || sizeChanged_)) {
        // Another program's bytes are never written over: the user decides.
        CDownload* first = ClsDownload();
        SetError(ErrPartialDiffers, first->Destination() + first->FileName() +
                                        " is not the beginning of this download (" + Description +
                                        "); it is left as it was");
        ReportIfEnded();
        return;
    }
    if (const Duplicate* d = DuplicateOf(&sender);
        d && Number != ErrFileChanged && Number != ErrRangeIgnored && !sizeChanged_) {
        // One of two connections on the same bytes failed: the other carries them.
        SettleDuplicate(&sender == d->shadow ? *d->owner : *d->shadow);
        SetError(0, {});
        if (!gone_) SaveControl();
        ReportIfEnded();
        return;
    }
    if (ParkTurnedAway(sender, Number)) return;
    if (Number == ErrFileChanged || Number == ErrRangeIgnored || sizeChanged_) {
        ScheduleStartOver(Number == ErrRangeIgnored, Description);
        return;
    }
    // Every stop is recorded.
    if (!gone_) SaveControl();
    ReportIfEnded();
}

void ClsMultiConnection::Finished(CDownload& sender) {
    SettleDuplicate(sender);
    if (HandOver(sender)) return;
    // Nothing worth taking now; the connection is asked again while others
    // still receive, on its warm connection while the server keeps it. Once
    // none receives, no kept connection has anything left to carry.
    const bool othersWork = std::any_of(collDownload_.begin(), collDownload_.end(), [&](const auto& c) {
        return c.get() != &sender && IsUnderWay(c->State());
    });
    if (!othersWork || !aceptBytesRange_) {
        for (const auto& c : collDownload_) c->ReleaseKeptConnection();
    }
    if (aceptBytesRange_ && collDownload_.size() > 1) handOverTimer_.SetEnabled(true);
    ReportIfEnded();
}

void ClsMultiConnection::HandOverTick() {
    // Between two pieces a connection stands connected, its next answer due.
    const bool receiving = std::any_of(collDownload_.begin(), collDownload_.end(),
                                       [](const auto& c) { return IsUnderWay(c->State()); });
    // Bytes no one fetches yet go to an idle connection, unless one failed:
    // the download has ended then.
    const bool waiting = (!orphans_.empty() || !reserved_.empty()) && State() == StateDownloading;
    if ((!receiving && !waiting) || ClsDownload()->State() == StatePaused) {
        handOverTimer_.SetEnabled(false);
        for (const auto& c : collDownload_) c->ReleaseKeptConnection();
        return;
    }
    for (const auto& c : collDownload_) {
        if (c->State() == StateDownloading) c->NoteProgress();
    }
    const auto alive = alive_;
    for (std::size_t i = 0; i < collDownload_.size(); ++i) {
        CDownload& c = *collDownload_[i];
        if (c.State() != StateComplete) continue;
        HandOver(c);
        // A failed start may have ended the download, and its owner released it.
        if (!*alive) return;
    }
}

bool ClsMultiConnection::HandOver(CDownload& taker) {
    if (!aceptBytesRange_ || collDownload_.size() < 2) return false;
    if (const std::optional<ByteRange> reserved = TakeReserved(taker)) {
        AddFinished(taker);
        taker.TakeRange(reserved->start, reserved->end);
        if (!gone_) SaveControl();
        return true;
    }
    // A paused download stays where it stands.
    if (ClsDownload()->State() == StatePaused) return false;
    if (Parked(&taker)) return false;
    const std::optional<Take> take = ChooseTake(taker, 0);
    if (!take || !ApplyTake(*take)) return TakeUnanswered(taker) || EndGame(taker);
    AddFinished(taker);
    taker.TakeRange(take->range.start, take->range.end);
    // A later run continues from the ranges as they are now.
    if (!gone_) SaveControl();
    return true;
}

std::optional<ByteRange> ClsMultiConnection::TakeAhead(CDownload& sender, std::int64_t inFlight) {
    if (!aceptBytesRange_ || collDownload_.size() < 2 || ClsDownload()->State() == StatePaused || Parked(&sender) ||
        DuplicateOf(&sender))
        return std::nullopt;
    if (ReservedFor(sender) != reserved_.end()) return std::nullopt;
    const std::optional<Take> take = ChooseTake(sender, inFlight);
    if (!take || !ApplyTake(*take)) return std::nullopt;
    // The control file written before still holds: the reserved bytes are
    // in their former owner's range, unwritten.
    reserved_.push_back({&sender, take->range});
    return take->range;
}

std::optional<ClsMultiConnection::Take> ClsMultiConnection::ChooseTake(const CDownload& taker,
                                                                     std::int64_t inFlight) const {
    // One that asks ahead does so on the connection it has.
    const bool warm = inFlight > 0 || taker.KeptAlive();
    if (!orphans_.empty()) {
        const int working = static_cast<int>(collDownload_.size() - parked_.size());
        // Not less than a hand-over would take from a connection that is
        // idle: its request costs a round trip. One asked ahead costs none.
        const std::int64_t least =
            warm && inFlight <= 0
                ? std::max(options_.handOverMinimum,
                           static_cast<std::int64_t>(std::max(0.0, taker.BytesPerSecond()) * options_.handOverSeconds))
                : options_.handOverMinimum;
        const ByteRange& orphan = orphans_.front();
        return Take{{orphan.start, orphan.start + OrphanPieceSize(orphans_, working, least, warm)}, nullptr};
    }
    std::vector<RangeLoad> loads;
    loads.reserve(collDownload_.size());
    for (const auto& c : collDownload_) {
        RangeLoad load;
        load.next = c->FilePos();
        load.end = c->BitesRangeEnd();
        load.bytesPerSecond = c->BytesPerSecond();
        // Only a body under way has its count fixed and its end movable;
        // bytes asked twice are the end game's.
        load.cuttable = c.get() != &taker && c->State() == StateDownloading && c->HeaderDone() && !DuplicateOf(c.get());
        if (c->WalksInPieces()) load.asked = c->AskedEnd();
        load.available = c.get() != &taker && (IsUnderWay(c->State()) || Idle(*c));
        loads.push_back(load);
    }
    const std::optional<HandOverCut> cut = ChooseHandOver(loads, taker.BytesPerSecond(), options_.handOverMinimum,
                                                             options_.handOverSeconds, warm, inFlight);
    if (!cut) return std::nullopt;
    CDownload& owner = *collDownload_[cut->owner];
    const std::int64_t end = owner.BitesRangeEnd();
    // An owner that walks its range in pieces gives only what it has not
    // asked for, the piece asked ahead included: no response is cut, its
    // connection stays.
    const std::int64_t at = std::max(cut->at, owner.WalksInPieces() ? owner.AskedEnd() : 0);
    if (at >= end) return std::nullopt;
    // Less than a piece beyond what its owner asked is not worth a request.
    if (owner.WalksInPieces() && end - at < options_.pieces.minimum) return std::nullopt;
    return Take{{at, end}, &owner};
}

bool ClsMultiConnection::TakeUnanswered(CDownload& taker) {
    // The end game cannot race a connection that has no speed yet.
    if (!taker.KeptAlive()) return false;
    for (const auto& c : collDownload_) {
        if (c.get() == &taker || Parked(c.get()) || DuplicateOf(c.get())) continue;
        if (!IsUnderWay(c->State()) || c->HeaderDone() || c->RequestSeconds() < kUnansweredSeconds) continue;
        const ByteRange rest{c->FilePos(), c->BitesRangeEnd()};
        if (rest.end <= rest.start) continue;
        GiveBackReserved(c.get());
        c->GiveUpRest();
        ++handOvers_;
        AddFinished(taker);
        taker.TakeRange(rest.start, rest.end);
        if (!gone_) SaveControl();
        return true;
    }
    return false;
}

bool ClsMultiConnection::ApplyTake(const Take& take) {
    if (!take.owner) {
        if (take.range.end >= orphans_.front().end) {
            orphans_.erase(orphans_.begin());
        } else {
            orphans_.front().start = take.range.end;
        }
        return true;
    }
    take.owner->CutRangeEnd(take.range.start);
    if (take.owner->BitesRangeEnd() != take.range.start) return false;
    ++handOvers_;
    return true;
}

void ClsMultiConnection::AddFinished(ByteRange range) {
    AddFinishedRange(doneRanges_, range);
    doneBytes_ += range.end - range.start;
}

std::vector<ClsMultiConnection::Reserved>::iterator ClsMultiConnection::ReservedFor(const CDownload& taker) {
    return std::find_if(reserved_.begin(), reserved_.end(), [&](const Reserved& r) { return r.taker == &taker; });
}

std::optional<ByteRange> ClsMultiConnection::TakeReserved(const CDownload& taker) {
    const auto it = ReservedFor(taker);
    if (it == reserved_.end()) return std::nullopt;
    const ByteRange range = it->range;
    reserved_.erase(it);
    return range;
}

void ClsMultiConnection::GiveBackReserved(const CDownload* c) {
    bool given = false;
    for (auto it = reserved_.begin(); it != reserved_.end();) {
        if (c && it->taker != c) {
            ++it;
            continue;
        }
        it->taker->DropAheadTake();
        orphans_.push_back(it->range);
        it = reserved_.erase(it);
        given = true;
    }
    if (given)
        std::sort(orphans_.begin(), orphans_.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
}

void ClsMultiConnection::DataArrival(CDownload& /*sender*/, std::int64_t bytesTotal) {
    // The disk takes the bytes while more arrive, so the flushes before each
    // control update and at the end find little left to write.
    unflushedBytes_ += bytesTotal;
    if (unflushedBytes_ < kWritebackBytes) return;
    unflushedBytes_ = 0;
    files::StartWriteback(FileHandle());
}

void ClsMultiConnection::ReportIfEnded() {
    if (ownerCalls_ > 0 || endReported_ || !listener_) return;
    const std::int32_t state = State();
    if (state != StateComplete && state != StateError) return;
    endReported_ = true;
    listener_->Ended(*this);
}

void ClsMultiConnection::ClsDownload_Starting(std::int64_t FileSize, const std::string& Header) {
    // A download is split once: a resumed first connection, or one that took
    // over a range, never splits it again.
    if (resuming_ || aceptBytesRange_) {
        resuming_ = false;
        return;
    }
    CDownload* first = ClsDownload();
    if (partialOfAnother_) {
        // The whole file's size, from the part's Content-Range: nothing is
        // split and no control file is made for a file that is not ours.
        totalSize_ = FullSizeOf(Header).value_or(FileSize);
        first->SetWholeSize(totalSize_);
        if (partialSize_ > totalSize_)
            throw DownloadFailure(ErrFileChanged, "it has " + std::to_string(partialSize_) + " bytes, the server's file " +
                                                      std::to_string(totalSize_));
        return;
    }
    totalSize_ = FileSize;
    first->SetWholeSize(totalSize_);
    validators_ = ValidatorsOf(Header);
    validators_.size = FileSize;
    first->SetValidators(validators_);
    acceptRanges_ = GetVariableValue(Header, "Accept-Ranges:") == "bytes";
    keeper_.SetName(first->FileName() + kControlSuffix);
    if (!keeper_.HasFolder()) keeper_.OpenFolder(first->Destination());
    saveTimer_.SetInterval(options_.savePeriodMilliseconds);
    saveTimer_.SetEnabled(true);
    if (rangesRefused_ || !ShouldSplit(GetVariableValue(Header, "Accept-Ranges:"), totalSize_)) {
        aceptBytesRange_ = false;
        SaveControl();
        return;
    }
    aceptBytesRange_ = true;
    const int connections = Connections(FileSize);
    rangeSize_ = RangeSizeFor(FileSize, connections);
    first->SetFileSize(rangeSize_);
    // Its answer is the whole file's, cut at its range's end; whatever it
    // takes afterwards it walks in pieces as the others do.
    first->SetKeepAlive(true);
    for (const ByteRange& range : ExtraRanges(FileSize, connections)) {
        auto c = NewConnection(RateShare(options_.limitRate, connections));
        c->SetFileHandler(first->FileHandler());
        c->SetKeepAlive(true);
        c->Init();
        CDownload* raw = c.get();
        collDownload_.push_back(std::move(c));
        raw->Download(first->URL(), std::nullopt, range.start, range.end);
    }
    // The limit is the whole download's: each range gets an even share.
    first->SetRateLimit(RateShare(options_.limitRate, connections));
    SaveControl();
}

void ClsMultiConnection::ScheduleStartOver(bool rangesRefused, const std::string& why) {
    startOverRefused_ = startOverRefused_ || rangesRefused;
    startOverWhy_ = why;
    // Not inside the failing connection's own call: it may be dropped.
    startOverTimer_.SetEnabled(true);
}

void ClsMultiConnection::StartOver() {
    CDownload* first = ClsDownload();
    if (!first) return;
    for (const auto& c : collDownload_) c->Pause();
    if (++startOvers_ > kMaxStartOvers) {
        SaveControl();
        finalFailed_ = true;
        SetError(ErrFileChanged, "The file keeps changing on the server: " + startOverWhy_);
        ReportIfEnded();
        return;
    }
    const files::FileHandle data = first->FileHandler();
    int error = 0;
    if (data == 0 || !files::Truncate(data, 0, &error)) {
        finalFailed_ = true;
        SetError(ErrFileWrite, "Cannot empty the file to start over: " + files::ErrorText(error));
        ReportIfEnded();
        return;
    }
    if (startOverRefused_) rangesRefused_ = true;
    Notice(startOverRefused_ ? "the server sent the whole file to a range request: starting over from byte zero "
                               "on one connection into " + Destination() + FileName()
                             : startOverWhy_ + ": starting over from byte zero into " + Destination() + FileName());
    startOverRefused_ = false;
    duplicates_.clear();
    parked_.clear();
    orphans_.clear();
    reserved_.clear();
    probeTimer_.SetEnabled(false);
    collDownload_.resize(1);
    doneRanges_.clear();
    doneBytes_ = 0;
    aceptBytesRange_ = false;
    rangeSize_ = 0;
    totalSize_ = 0;
    first->SetWholeSize(0);
    resuming_ = false;
    sizeChanged_ = false;
    validators_ = {};
    first->SetValidators({});
    first->SetRateLimit(options_.limitRate);
    first->Rewind();
    keeper_.SetSavedWritten(-1);
    // The recorded or redirected URL is not trusted for a fresh start: the
    // one the user gave leads again wherever it leads now.
    first->Download(askedUrl_.empty() ? first->URL() : askedUrl_, std::nullopt, 0, 0);
}

std::int32_t ClsMultiConnection::State() const {
    if (finalFailed_) return StateError;
    // Between the stop and the start over it is neither failed nor done.
    if (startOverTimer_.Enabled() || retryTimer_.Enabled()) return StateConnecting;
    std::vector<std::int32_t> states;
    states.reserve(collDownload_.size());
    for (const auto& c : collDownload_) states.push_back(c->State());
    if (states.empty()) return StateStopped;
    const std::int32_t combined = CombinedState(states);
    // Bytes no connection fetches yet are bytes still to come.
    return combined == StateComplete && (!orphans_.empty() || !reserved_.empty()) ? StateDownloading : combined;
}

std::int32_t ClsMultiConnection::Percentage() const {
    // After a hand-over the connections' shares no longer add up to the file.
    if (!doneRanges_.empty() || !orphans_.empty() || !reserved_.empty() || !duplicates_.empty()) return PercentageOf(BitsDownload(), totalSize_);
    std::vector<std::int32_t> percentages;
    percentages.reserve(collDownload_.size());
    for (const auto& c : collDownload_) percentages.push_back(c->Percentage());
    return CombinedPercentage(percentages);
}

std::int64_t ClsMultiConnection::BitsDownload() const {
    std::int64_t sum = doneBytes_;
    // A shadow counts the range it finished until it wins: its new bytes
    // are its owner's until then.
    for (const auto& c : collDownload_) sum += c->BitsDownload();
    for (const Duplicate& d : duplicates_) sum += d.before.end - d.before.start - d.shadow->BitsDownload();
    return sum;
}

std::int64_t ClsMultiConnection::GetLastBufferSize() {
    std::int64_t sum = 0;
    for (const auto& c : collDownload_) sum += c->GetLastBufferSize();
    return sum;
}

std::string ClsMultiConnection::FileName() const { return ClsDownload() ? ClsDownload()->FileName() : std::string(); }
std::string ClsMultiConnection::Destination() const {
    return ClsDownload() ? ClsDownload()->Destination() : std::string();
}
std::string ClsMultiConnection::URL() const { return ClsDownload() ? ClsDownload()->URL() : std::string(); }
files::FileHandle ClsMultiConnection::FileHandle() const {
    return ClsDownload() ? ClsDownload()->FileHandler() : 0;
}
std::string ClsMultiConnection::ControlFilePath() const {
    return keeper_.Active() ? Destination() + keeper_.Name() : std::string();
}

void ClsMultiConnection::Pause() {
    const OwnerCall call(*this);
    EndShadows();
    GiveBackReserved(nullptr);
    if (retryTimer_.Enabled()) {
        retryTimer_.SetEnabled(false);
        if (CDownload* first = ClsDownload()) first->Pause();
    }
    for (const auto& c : collDownload_) {
        if (c->State() == StateDownloading) c->Pause();
        c->ReleaseKeptConnection();
    }
    SaveControl();
}

void ClsMultiConnection::ResumeDownLoad() {
    const OwnerCall call(*this);
    endReported_ = false;
    CDownload* first = ClsDownload();
    if (!first || finalFailed_) return;
    const std::string url = first->URL();
    // Only stopped connections restart: one still connecting or receiving
    // goes on, and a cancelled download has no file left to write into.
    auto stopped = [](const CDownload& c) { return c.State() == StatePaused || c.State() == StateError; };
    for (std::size_t i = 0; i < collDownload_.size(); ++i) {
        CDownload& c = *collDownload_[i];
        if (!stopped(c)) continue;
        if (i == 0) {
            if (c.FileName().empty() && c.FileHandler() == 0) {
                // Stopped before its header: nothing named, opened or split
                // yet, so the download starts again as it first did.
                c.Download(url);
            } else if ((aceptBytesRange_ || Continuable()) && c.FilePos() < c.BitesRangeEnd()) {
                resuming_ = true;
                c.Download(url, std::nullopt, c.FilePos(), c.BitesRangeEnd());
            }
        } else if (c.FilePos() < c.BitesRangeEnd()) {
            c.Download(url, std::nullopt, c.FilePos(), c.BitesRangeEnd());
        }
    }
    GiveOrphansToIdle();
}

void ClsMultiConnection::Cancel() {
    const OwnerCall call(*this);
    startOverTimer_.SetEnabled(false);
    retryTimer_.SetEnabled(false);
    reserved_.clear();
    for (const auto& c : collDownload_) c->Cancel();
    CDownload* first = ClsDownload();
    if (!first) return;
    const std::string path = first->Destination() + first->FileName();
    // Only the file we still hold is ours to delete: before the first header
    // there is none, after a cancel it is gone, and a file that has taken
    // its name since belongs to someone else.
    const files::FileHandle held = first->FileHandler();
    const bool ours = held != 0 && !first->FileName().empty() && files::IsFileAt(held, path);
    if (ours) files::DeleteFile(path);
    // The control file is ours in any case; left behind, it could lead a
    // later run into a file that took the name.
    RemoveControl();
    for (const auto& c : collDownload_) c->CloseFile();
}

}  // namespace engine
