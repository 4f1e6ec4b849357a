// A download waiting its turn in the window's queue: what it was asked to
// fetch is kept, and nothing is started until Begin. Paused while it waits,
// it stays out of the queue until resumed; cancelled, it never begins.
// Once begun it is the download it wraps.
#pragma once

#include <memory>

#include "mainwindow/DownloadEntry.h"

namespace mainwindow {

// While waiting_ holds, the getters answer from the values kept here or with neutral ones, and
// pause, resume and cancel only set flags. Afterwards these calls go to the inner download. The
// change is one-way: nothing sets waiting_ again.
class QueuedEntry : public DownloadEntry {
public:
    // Takes ownership of inner, which must not be null: settings reach it even while the entry
    // waits.
    QueuedEntry(std::unique_ptr<DownloadEntry> inner, std::string url, std::string destination)
        : inner_(std::move(inner)), url_(std::move(url)), destination_(std::move(destination)) {}

    DownloadEntry& Inner() { return *inner_; }
    // Still waiting, and not held by a pause: the queue may begin it.
    bool Waiting() const { return waiting_ && !paused_ && !cancelled_; }
    // Does nothing when paused, cancelled or already begun, so a repeated call cannot start the
    // download twice.
    void Begin() {
        if (!Waiting()) return;
        // Cleared before the start, so anything that reads this entry during the call already sees
        // the inner download.
        waiting_ = false;
        inner_->Download(url_, destination_);
    }

    // Passed on at once, so that the settings are in place when Begin starts the transfer.
    void SetNumOfConnections(std::int16_t count) override { inner_->SetNumOfConnections(count); }
    std::int16_t NumOfConnections() const override { return inner_->NumOfConnections(); }
    void SetRequest(const std::vector<std::string>& headers, const std::string& fileName) override {
        inner_->SetRequest(headers, fileName);
    }
    // Only replaces what Begin will use; nothing is started here.
    void Download(const std::string& url, const std::string& destination) override {
        url_ = url;
        destination_ = destination;
    }
    bool OpenSaved(const std::string& url, const std::string& folder, const std::string& name) override {
        // A saved download leaves the queue whether or not it opens, so a failure shows through
        // the inner state.
        waiting_ = false;
        return inner_->OpenSaved(url, folder, name);
    }

    int State() const override {
        if (!waiting_) return inner_->State();
        // Cancelling outranks a pause: an entry paused and then cancelled reads as cancelled, and
        // resuming it does not change that.
        return cancelled_ ? StateCancelled : paused_ ? StatePaused : StateQueued;
    }
    bool AceptBytesRange() const override { return !waiting_ && inner_->AceptBytesRange(); }
    std::string Destination() const override { return waiting_ ? destination_ : inner_->Destination(); }
    // Empty until begun, which is why the list takes a queued row's name from the address.
    std::string FileName() const override { return waiting_ ? std::string() : inner_->FileName(); }
    std::int64_t GetLastBufferSize() override { return waiting_ ? 0 : inner_->GetLastBufferSize(); }
    std::int64_t BitsDownload() const override { return waiting_ ? 0 : inner_->BitsDownload(); }
    // The list treats a size of 0 as unknown and shows no total for it.
    std::string FileSize() const override { return waiting_ ? "0" : inner_->FileSize(); }
    std::int32_t Percentage() const override { return waiting_ ? 0 : inner_->Percentage(); }
    std::string URL() const override { return waiting_ ? url_ : inner_->URL(); }
    std::int32_t LastErrorNumber() const override { return waiting_ ? 0 : inner_->LastErrorNumber(); }
    std::string LastErrorDescription() const override { return waiting_ ? std::string() : inner_->LastErrorDescription(); }
    bool CanContinue() const override { return !waiting_ && inner_->CanContinue(); }
    bool HasPartialFile() const override { return !waiting_ && inner_->HasPartialFile(); }
    // Nothing has been fetched yet, so holding a waiting entry loses nothing.
    bool Resumable() const override { return waiting_ || inner_->Resumable(); }
    bool ContinueWithUrl(const std::string& url, const std::vector<std::string>& headers) override {
        return !waiting_ && inner_->ContinueWithUrl(url, headers);
    }

    // With no connections while waiting, connection rows have nothing to show.
    int ConnectionCount() const override { return waiting_ ? 0 : inner_->ConnectionCount(); }
    ConnectionFigures Connection(int n) const override { return waiting_ ? ConnectionFigures{} : inner_->Connection(n); }

    void CloseFile() override {
        if (!waiting_) inner_->CloseFile();
    }
    void Pause() override {
        if (waiting_) paused_ = true;
        else inner_->Pause();
    }
    void ResumeDownLoad() override {
        if (waiting_) paused_ = false;  // back in the queue, in its place
        else inner_->ResumeDownLoad();
    }
    void Cancel() override {
        // The inner download is not told, since it was never started. No method clears this flag,
        // so Waiting stays false from here on.
        if (waiting_) cancelled_ = true;
        else inner_->Cancel();
    }

private:
    std::unique_ptr<DownloadEntry> inner_;
    std::string url_, destination_;
    bool waiting_ = true;
    // This and cancelled_ matter only while waiting_ is true.
    bool paused_ = false;
    bool cancelled_ = false;
};

}  // namespace mainwindow
