// One download: started on a single connection, split into byte ranges over
// several connections when the server accepts ranges and the file is large
// enough, and reported to its owner as one combined state, progress and
// throughput. The owner polls it, and may also listen for the moment it ends,
// so as not to poll often for that alone. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CDownload.h"

namespace engine {

class ClsMultiConnection;

// The owner's listener (non-owning). It may release the download from inside
// the event.
class ClsMultiConnectionEvents {
public:
    virtual ~ClsMultiConnectionEvents() = default;
    // The combined State has just become 4 (Completo) or 7 (Error) through the
    // network: raised once per Download or ResumeDownLoad, never from inside
    // a call of the owner (which reads State after its own calls).
    virtual void Ended(ClsMultiConnection& /*sender*/) {}
};

class ClsMultiConnection : private CDownloadEvents {
public:
    ClsMultiConnection();
    ~ClsMultiConnection() override;
    ClsMultiConnection(const ClsMultiConnection&) = delete;
    ClsMultiConnection& operator=(const ClsMultiConnection&) = delete;

    std::int32_t NumOfConnections() const { return numOfConnections_; }
    void SetNumOfConnections(std::int32_t NewNum) { numOfConnections_ = NewNum; }

    void SetListener(ClsMultiConnectionEvents* listener) { listener_ = listener; }

    // Set before Download; every connection of the download uses them.
    void SetOptions(RequestOptions options) { options_ = std::move(options); }
    const RequestOptions& Options() const { return options_; }

    void Download(const std::string& URL, const std::string& Destination);
    void Pause();
    void ResumeDownLoad();
    void Cancel();
    void CloseFile();

    bool AceptBytesRange() const { return aceptBytesRange_; }
    std::int32_t State() const;
    std::int32_t Percentage() const;
    std::int64_t BitsDownload() const;
    std::int64_t GetLastBufferSize();
    std::string FileSize() const { return std::to_string(totalSize_); }
    std::int64_t TotalSize() const { return totalSize_; }
    std::int64_t RangeSize() const { return rangeSize_; }
    std::string FileName() const;
    std::string Destination() const;
    std::string URL() const;
    platform::files::FileHandle FileHandle() const;
    // Item 0 is the first connection, then the extra ones in range order.
    const std::vector<std::unique_ptr<CDownload>>& CollDownload() const { return collDownload_; }

    // The most recent failure of any connection; number 0 when none.
    std::int32_t LastErrorNumber() const { return lastErrorNumber_; }
    const std::string& LastErrorDescription() const { return lastErrorDescription_; }

private:
    // Events of the first connection (and the errors of every connection).
    void Starting(CDownload& sender, std::int64_t FileSize, const std::string& Header) override;
    void Error(CDownload& sender, std::int32_t Number, const std::string& Description) override;
    void Finished(CDownload& sender) override;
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

    RequestOptions options_;
    std::vector<std::unique_ptr<CDownload>> collDownload_;
    std::int32_t numOfConnections_ = 1;
    bool aceptBytesRange_ = false;
    std::int64_t rangeSize_ = 0;
    std::int64_t totalSize_ = 0;
    bool resuming_ = false;
    std::int32_t lastErrorNumber_ = 0;
    std::string lastErrorDescription_;
    ClsMultiConnectionEvents* listener_ = nullptr;
    int ownerCalls_ = 0;
    bool endReported_ = false;
};

}  // namespace engine
