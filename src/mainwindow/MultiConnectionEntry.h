// A download of the program: the engine's ClsMultiConnection, owned here, as
// the main window reads and steers it.
#pragma once

#include <memory>

#include "engine/ClsMultiConnection.h"
#include "mainwindow/DownloadEntry.h"

namespace mainwindow {

// Lays three flags over the engine's own state. A pending entry reads as paused, before either
// failure is looked at; a failed start or a failed opening reads as an error; otherwise the engine
// answers. While pending or after a failed opening, the address and folder come from the copies
// kept here.
class MultiConnectionEntry : public DownloadEntry {
public:
    MultiConnectionEntry();
    ~MultiConnectionEntry() override;

    engine::ClsMultiConnection& Multi() { return *multi_; }
    const engine::ClsMultiConnection& Multi() const { return *multi_; }

    void SetNumOfConnections(std::int16_t count) override;
    // Clamped to 0..32767 to fit the type: 40000 would read as 32767.
    std::int16_t NumOfConnections() const override;
    void SetRequest(const std::vector<std::string>& headers, const std::string& fileName) override;
    void Download(const std::string& url, const std::string& destination) override;
    // An empty name means the download never began: it is kept as pending and counts as a success.
    // Otherwise folder and name are joined as they are, so folder must end with its separator.
    bool OpenSaved(const std::string& url, const std::string& folder, const std::string& name) override;

    int State() const override;
    bool AceptBytesRange() const override { return multi_->AceptBytesRange(); }
    std::string Destination() const override {
        return pending_ ? pendingFolder_ : openFailed_ ? failedFolder_ : multi_->Destination();
    }
    std::string FileName() const override { return openFailed_ ? failedName_ : multi_->FileName(); }
    std::int64_t GetLastBufferSize() override { return multi_->GetLastBufferSize(); }
    std::int64_t BitsDownload() const override { return multi_->BitsDownload(); }
    std::string FileSize() const override { return multi_->FileSize(); }
    std::int32_t Percentage() const override { return multi_->Percentage(); }
    std::string URL() const override { return pending_ ? pendingUrl_ : openFailed_ ? failedUrl_ : multi_->URL(); }
    std::int32_t LastErrorNumber() const override;
    std::string LastErrorDescription() const override;

    // Holds only for an error reported by the engine itself, with the file still held and at least
    // one byte received.
    bool CanContinue() const override;
    bool HasPartialFile() const override;
    // Returns false and changes nothing without a partial file. Name and folder are read before
    // the file is closed, then used for the new start.
    bool ContinueWithUrl(const std::string& url, const std::vector<std::string>& headers) override;
    bool Resumable() const override { return multi_->AceptBytesRange() || multi_->Continuable(); }

    std::int64_t ServerWaitSeconds() const override { return multi_->ServerWaitSeconds(); }

    int ConnectionCount() const override { return static_cast<int>(multi_->CollDownload().size()); }
    // n counts from 1; outside the range it gives default figures.
    ConnectionFigures Connection(int n) const override;

    void CloseFile() override { multi_->CloseFile(); }
    void Pause() override { multi_->Pause(); }
    // The pending flag is cleared before the start, so that State then reports the real download.
    void ResumeDownLoad() override;
    void Cancel() override { multi_->Cancel(); }

private:
    std::unique_ptr<engine::ClsMultiConnection> multi_;
    bool startFailed_ = false;
    std::string startFailure_;
    // Taken up before it had begun: paused until resumed, then started afresh.
    bool pending_ = false;
    std::string pendingUrl_, pendingFolder_;
    // Taken up but its control file could not be trusted: a failure for good.
    bool openFailed_ = false;
    std::string failedUrl_, failedFolder_, failedName_;
};

}  // namespace mainwindow
