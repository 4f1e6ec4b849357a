// One download: started on a single connection, split into byte ranges over
// several connections when the server accepts ranges and the file is large
// enough, and reported to its owner as one combined state, progress and
// throughput. The owner polls it, and may also listen for the moment it ends,
// so as not to poll often for that alone. UI thread only.
//
// From the moment its data file NAME exists until it is whole, the control
// file NAME.parvelio (ControlFile.h) stands beside it, so that a later run
// or the window can continue it: Download finds it again for the same URL
// and folder, OpenFromControlFile opens it by path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CDownload.h"
#include "engine/ControlFile.h"
#include "engine/ControlFileKeeper.h"
#include "engine/Validators.h"
#include "platform/Timer.h"
#include "engine/RangeSplit.h"

namespace engine {

class ClsMultiConnection;

// The owner's listener (non-owning). It may release the download from inside
// the event.
class ClsMultiConnectionEvents {
public:
    virtual ~ClsMultiConnectionEvents() = default;
    // The combined State has just become 4 (Completo) or 7 (Error) through the
    // network: raised once per Download or ResumeDownLoad, never from inside
    // a call of the owner (which reads State after its own calls; CloseFile
    // may turn a complete download into a failed one).
    virtual void Ended(ClsMultiConnection& /*sender*/) {}
};

class ClsMultiConnection : private CDownloadEvents {
public:
    ClsMultiConnection();
    // Records where an unfinished download stands before it goes.
    ~ClsMultiConnection() override;
    ClsMultiConnection(const ClsMultiConnection&) = delete;
    ClsMultiConnection& operator=(const ClsMultiConnection&) = delete;

    std::int32_t NumOfConnections() const { return numOfConnections_; }
    void SetNumOfConnections(std::int32_t NewNum) { numOfConnections_ = NewNum; }

    void SetListener(ClsMultiConnectionEvents* listener) { listener_ = listener; }

    // Set before Download; every connection of the download uses them.
    void SetOptions(RequestOptions options) { options_ = std::move(options); }
    const RequestOptions& Options() const { return options_; }

    // Continues the download of URL that a control file in Destination
    // records, asking only for the missing bytes; a control file that cannot
    // be trusted makes it start over from byte zero into the same name.
    // Without one it is a new download, named after the URL.
    void Download(const std::string& URL, const std::string& Destination);
    // Opens the download recorded at controlPath (a NAME.parvelio) paused,
    // its data file held: ResumeDownLoad continues it. False, with the
    // reason as the last error (ErrControlFile), when it cannot be trusted.
    bool OpenFromControlFile(const std::string& controlPath);
    // Takes the existing file name in Destination, which has no control
    // file (another program's partial file), as the first bytes of URL's
    // file: its last stretch (at most 64 KiB) is asked for and compared,
    // then only the rest, over one connection. Bytes that differ fail the
    // download with ErrPartialDiffers and leave the file as it was; nothing
    // starts over. False, with the reason as the last error, when the file
    // cannot be opened.
    bool ContinuePartialFile(const std::string& URL, const std::string& Destination, const std::string& name);
    // Pauses the connections that are downloading and records where they stand.
    void Pause();
    void ResumeDownLoad();
    // Deletes the data file and the control file, only while they are this
    // download's.
    void Cancel();
    // On a complete download the last step: flush, check that the file at
    // its path is still the one written and whole, close, remove the control
    // file; any failure makes the download's state Error. On any other the
    // control file is brought up to date and the file closed.
    void CloseFile();

    bool AceptBytesRange() const { return aceptBytesRange_; }
    // Whether a failed download can go on from where its ranges stand.
    bool Continuable() const { return acceptRanges_ && !rangesRefused_ && totalSize_ > 0; }
    std::int32_t State() const;
    std::int32_t Percentage() const;
    std::int64_t BitsDownload() const;
    std::int64_t GetLastBufferSize();
    std::string FileName() const;
    std::string FileSize() const { return std::to_string(totalSize_); }
    std::int64_t TotalSize() const { return totalSize_; }
    std::int64_t RangeSize() const { return rangeSize_; }
    std::string Destination() const;
    std::string URL() const;
    platform::files::FileHandle FileHandle() const;
    // Item 0 is the first connection, then the extra ones in range order.
    // A connection that finishes its range while another has much left takes
    // the upper part of it (a hand-over); its row then shows its new range.
    const std::vector<std::unique_ptr<CDownload>>& CollDownload() const { return collDownload_; }
    // The control file's full path while there is one; empty otherwise.
    std::string ControlFilePath() const;
    // What a control file written now would hold.
    ControlRecord CurrentRecord() const;
    // The ranges finished by connections that have gone on to another one,
    // in file order, touching ranges joined. With the connections' current
    // ranges they cover the file.
    const std::vector<ByteRange>& DoneRanges() const { return doneRanges_; }
    // How many hand-overs this download made.
    int HandOvers() const { return handOvers_; }
    // How many times the end game asked a connection's last bytes again on
    // an idle one (the first of the two to finish wins, the other is closed).
    int EndGames() const { return endGames_; }

    // Seconds the server asked the download to wait before it asks again
    // (its first answer was a 408, 429 or 503); 0 when it is not waiting.
    std::int64_t ServerWaitSeconds() const { return retryTimer_.Enabled() ? serverWaitSeconds_ : 0; }

    // The most recent failure of any connection; number 0 when none.
    std::int32_t LastErrorNumber() const { return lastErrorNumber_; }
    const std::string& LastErrorDescription() const { return lastErrorDescription_; }


private:
    // Events of every connection.
    void Starting(CDownload& sender, std::int64_t FileSize, const std::string& Header) override;
    void Error(CDownload& sender, std::int32_t Number, const std::string& Description) override;
    void Finished(CDownload& sender) override;
    platform::files::FileHandle CreateDataFile(CDownload& sender, const std::string& name, int* error) override;
    std::optional<ByteRange> TakeAhead(CDownload& sender, std::int64_t inFlight) override;
    // Gives the finished connection the bytes reserved for it ahead, else
    // bytes no connection fetches, else the upper part of the range that
    // would take longest to finish; false when none has enough left.
    bool HandOver(CDownload& taker);
    // What taker goes on with once the inFlight bytes it still receives are
    // in: bytes no connection fetches (no owner), or the unasked upper part
    // of another's range (its owner).
    struct Take {
        ByteRange range;
        CDownload* owner = nullptr;
    };
    std::optional<Take> ChooseTake(const CDownload& taker, std::int64_t inFlight) const;
    // The bytes are no one else's from now on; false when they cannot be.
    bool ApplyTake(const Take& take);
    // A connection whose request has waited long for its answer's first
    // byte gives what it has not written to an idle warm taker.
    bool TakeUnanswered(CDownload& taker);
    // Bytes written whole: counted once, in the finished ranges.
    void AddFinished(ByteRange range);
    // The finished range of a connection that goes on with another.
    void AddFinished(const CDownload& c) { AddFinished(ByteRange{c.RangeFirst(), c.BitesRangeEnd()}); }
    // Bytes reserved for a connection (TakeAhead) until it finishes its range.
    struct Reserved {
        CDownload* taker = nullptr;
        ByteRange range;
    };
    std::vector<Reserved>::iterator ReservedFor(const CDownload& taker);
    std::optional<ByteRange> TakeReserved(const CDownload& taker);
    // Bytes reserved for c (for every connection: nullptr) are no one's again.
    void GiveBackReserved(const CDownload* c);
    // The end game: nothing is left to take. The idle taker asks again for
    // what a much slower connection still has to receive, when that one is
    // far slower or what is left is less than the idle connections could
    // fetch (PieceScheduler.h says when).
    bool EndGame(CDownload& taker);
    // A connection asked again by the end game: its duplicate, and where
    // the duplicate's bytes begin.
    struct Duplicate {
        CDownload* shadow = nullptr;
        CDownload* owner = nullptr;
        std::int64_t from = 0;
        ByteRange before;  // the shadow's finished range, which it shows again if it loses
    };
    const Duplicate* DuplicateOf(const CDownload* c) const;
    bool IsShadow(const CDownload* c) const;
    // The first of the two to finish wins: the other is closed; an owner's
    // range ends where the winner's bytes begin, a shadow goes back to the
    // range it had finished before.
    void SettleDuplicate(const CDownload& winner);
    // Before a pause: the shadows stop, their bytes left to their owners.
    void EndShadows();
    void DataArrival(CDownload& sender, std::int64_t bytesTotal) override;
    void ClsDownload_Starting(std::int64_t FileSize, const std::string& Header);
    // Raises Ended when a connection's end made the whole download final.
    void ReportIfEnded();

    // Marks a call of the owner in progress, so that no event is raised inside it.
    class OwnerCall {
    public:
        explicit OwnerCall(ClsMultiConnection& d) : d_(d) { ++d_.ownerCalls_; }
        ~OwnerCall() { --d_.ownerCalls_; }
        OwnerCall(const OwnerCall&) = delete;
        OwnerCall& operator=(const OwnerCall&) = delete;

    private:
        ClsMultiConnection& d_;
    };

    CDownload* ClsDownload() const { return collDownload_.empty() ? nullptr : collDownload_.front().get(); }
    // A connection of this download, numbered as it will stand in the list,
    // with the rate share given.
    std::unique_ptr<CDownload> NewConnection(std::int64_t rateLimit);
    void ResetDownload();
    void Notice(const std::string& text) const;
    void SetError(std::int32_t number, const std::string& description);

    // The control file: found, trusted or not, written, removed.
    // *ours, when given, tells whether a control file that cannot be
    // continued is this download's own all the same.
    bool ContinueFrom(const std::string& controlName, const std::string& url, std::string* why, bool* ours = nullptr);
    bool StartOverInto(const std::string& dataName, const std::string& why);
    // The control file under the name this URL gives records another URL:
    // continued from this one when the answer is the same file
    // (RefreshedLink.h), started over otherwise.
    bool ContinueRefreshed(const std::string& controlName);
    void SetUpFrom(const ControlRecord& record, const std::string& liveUrl, platform::files::FileHandle data,
                   const std::string& dataName);
    bool SaveControl();
    void SaveTick();
    // False, with the reason, when the control file is still there.
    bool RemoveControl(std::string* why = nullptr);
    // A control file that cannot be written ends the download in Error.
    void FailRecording(std::int32_t number, const std::string& text);
    // The file or its folder is no longer where the download writes.
    void FailAsGone();
    // After another version of the file or a refused range: every
    // connection stops and the file is written again from byte zero.
    void ScheduleStartOver(bool rangesRefused, const std::string& why);
    void StartOver();

    // The server's say in how many connections and when: a first answer
    // that asks to come back later is asked again after its wait; a further
    // connection the server turns away leaves its bytes to the others, and
    // the number that worked is remembered for the server.
    bool RetryFirstAnswer(CDownload& first, std::int32_t number, const std::string& description);
    bool ParkTurnedAway(CDownload& sender, std::int32_t number);
    bool Parked(const CDownload* c) const { return std::find(parked_.begin(), parked_.end(), c) != parked_.end(); }
    // Done with what it asked for and free to take more: not turned away.
    bool Idle(const CDownload& c) const { return c.State() == StateComplete && !Parked(&c); }
    // Gives bytes no connection is fetching to a finished one.
    void GiveOrphansToIdle();
    // After a connection was turned away: one more than those that work is
    // tried again after a wait.
    void ScheduleProbe(const CDownload& turnedAway);
    void ProbeTick();
    int Connections(std::int64_t fileSize) const;
    platform::Timer retryTimer_;
    platform::Timer probeTimer_;
    int probes_ = 0;
    int firstRetries_ = 0;
    std::int64_t serverWaitSeconds_ = 0;
    std::vector<ByteRange> orphans_;            // bytes of turned-away connections, not yet taken
    std::vector<Reserved> reserved_;            // bytes asked for ahead, taken once their takers finish
    std::vector<CDownload*> parked_;            // connections the server turned away

    RequestOptions options_;
    std::vector<std::unique_ptr<CDownload>> collDownload_;
    std::int32_t numOfConnections_ = 1;
    // The download was split (or continues from its ranges): it is fetched
    // in ranges. Not acceptRanges_, which says what the server offered.
    bool aceptBytesRange_ = false;
    std::int64_t rangeSize_ = 0;
    std::int64_t totalSize_ = 0;
    bool resuming_ = false;
    bool partialOfAnother_ = false;  // ContinuePartialFile: never split, recorded or started over
    std::int64_t partialSize_ = 0;   // the bytes that file had
    std::int32_t lastErrorNumber_ = 0;
    std::string lastErrorDescription_;
    std::vector<ByteRange> doneRanges_;
    std::int64_t doneBytes_ = 0;
    int handOvers_ = 0;
    int endGames_ = 0;
    std::vector<Duplicate> duplicates_;
    ClsMultiConnectionEvents* listener_ = nullptr;
    int ownerCalls_ = 0;
    bool endReported_ = false;

    std::string askedUrl_;
    std::string destination_;                  // ending in "/"
    ControlFileKeeper keeper_;                 // the destination held open, and NAME.parvelio in it
    Validators validators_;
    bool acceptRanges_ = false;                // the first response offered "bytes" (split or not: aceptBytesRange_)
    bool rangesRefused_ = false;               // yet a range got the whole file
    bool sizeChanged_ = false;
    bool gone_ = false;
    bool finalFailed_ = false;
    std::int64_t unflushedBytes_ = 0;  // written since the disk was last asked to take them
    platform::Timer saveTimer_;
    platform::Timer startOverTimer_;
    // While some connections stand finished and others still receive: a
    // range that has become slow since can still be shared.
    platform::Timer handOverTimer_;
    void HandOverTick();
    // Cleared by the destructor: a tick that raised an event checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool startOverRefused_ = false;
    std::string startOverWhy_;
    int startOvers_ = 0;
};

}  // namespace engine
