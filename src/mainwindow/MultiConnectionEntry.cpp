#include "mainwindow/MultiConnectionEntry.h"

#include <algorithm>
#include <exception>

#include "engine/EngineErrors.h"

namespace mainwindow {

MultiConnectionEntry::MultiConnectionEntry() : multi_(std::make_unique<engine::ClsMultiConnection>()) {}
MultiConnectionEntry::~MultiConnectionEntry() = default;

void MultiConnectionEntry::SetNumOfConnections(std::int16_t count) { multi_->SetNumOfConnections(count); }
std::int16_t MultiConnectionEntry::NumOfConnections() const {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(multi_->NumOfConnections(), 0, 32767));
}

void MultiConnectionEntry::SetRequest(const std::vector<std::string>& headers, const std::string& fileName) {
    engine::RequestOptions options = multi_->Options();
    options.extraHeaders = headers;
    options.outputName = fileName;
    multi_->SetOptions(std::move(options));
}

void MultiConnectionEntry::Download(const std::string& url, const std::string& destination) {
    // A start that throws (out of memory, no socket service) leaves the row in
    // "Error" at the next refresh instead of ending the program.
    try {
        multi_->Download(url, destination);
    } catch (const std::exception& e) {
        startFailed_ = true;
        startFailure_ = e.what();
    } catch (...) {
        startFailed_ = true;
        startFailure_ = "The download could not be started";
    }
}

bool MultiConnectionEntry::OpenSaved(const std::string& url, const std::string& folder, const std::string& name) {
    if (name.empty()) {
        pending_ = true;
        pendingUrl_ = url;
        pendingFolder_ = folder;
        return true;
    }
    if (multi_->OpenFromControlFile(folder + name + engine::kControlSuffix)) return true;
    // Nothing to continue: the row says why, and is kept as a failure.
    openFailed_ = true;
    failedFolder_ = folder;
    failedName_ = name;
    failedUrl_ = url;
    return false;
}

void MultiConnectionEntry::ResumeDownLoad() {
    if (pending_) {
        pending_ = false;
        Download(pendingUrl_, pendingFolder_);
        return;
    }
    multi_->ResumeDownLoad();
}

int MultiConnectionEntry::State() const {
    if (pending_) return StatePaused;
    return startFailed_ || openFailed_ ? StateError : multi_->State();
}

std::int32_t MultiConnectionEntry::LastErrorNumber() const {
    return startFailed_ ? engine::ErrInternal : multi_->LastErrorNumber();
}
std::string MultiConnectionEntry::LastErrorDescription() const {
    return startFailed_ ? startFailure_ : multi_->LastErrorDescription();
}

bool MultiConnectionEntry::CanContinue() const {
    if (State() != StateError || startFailed_ || openFailed_ || pending_) return false;
    // The file still held (a failed final check has let it go) with bytes
    // in it, from a server that gives ranges.
    return HasPartialFile() && multi_->BitsDownload() > 0 && (multi_->AceptBytesRange() || multi_->Continuable());
}

bool MultiConnectionEntry::HasPartialFile() const {
    const int state = State();
    if (state == StateComplete || state == StateCancelled || pending_ || openFailed_) return false;
    return multi_->FileHandle() != 0 && !multi_->FileName().empty();
}

bool MultiConnectionEntry::ContinueWithUrl(const std::string& url, const std::vector<std::string>& headers) {
    if (!HasPartialFile()) return false;
    const std::string name = multi_->FileName();
    const std::string folder = multi_->Destination();
    // The control file written and every handle let go, the download starts
    // again from the new address under its own name only: the engine finds
    // the control file there, and takes it up as a refreshed link's.
    multi_->CloseFile();
    engine::RequestOptions options = multi_->Options();
    options.outputName = name;
    options.extraHeaders = headers;
    multi_->SetOptions(std::move(options));
    Download(url, folder);
    return true;
}

ConnectionFigures MultiConnectionEntry::Connection(int n) const {
    const auto& all = multi_->CollDownload();
    if (n < 1 || n > static_cast<int>(all.size())) return {};
    const engine::CDownload& c = *all[static_cast<std::size_t>(n - 1)];
    return {c.State(), c.Percentage(), c.BitsDownload(), c.FileSize()};
}

}  // namespace mainwindow
