#include "engine/ClsMultiConnection.h"

#include <algorithm>
#include <stdexcept>

#include "engine/HttpResponse.h"
#include "engine/RangeSplit.h"

namespace engine {

namespace {

std::int64_t RateShare(std::int64_t limit, int connections) {
    return limit == 0 ? 0 : std::max<std::int64_t>(1, limit / connections);
}

}  // namespace

ClsMultiConnection::ClsMultiConnection() = default;

ClsMultiConnection::~ClsMultiConnection() {
    // The first connection closes the file it opened as it goes.
    collDownload_.clear();
}

void ClsMultiConnection::Download(const std::string& URL, const std::string& Destination) {
    const OwnerCall call(*this);
    collDownload_.clear();
    endReported_ = false;
    aceptBytesRange_ = false;
    rangeSize_ = 0;
    totalSize_ = 0;
    resuming_ = false;
    lastErrorNumber_ = 0;
    lastErrorDescription_.clear();
    auto first = std::make_unique<CDownload>();
    first->SetListener(this);
    first->SetOptions(&options_);
    first->SetRateLimit(options_.limitRate);
    CDownload* raw = first.get();
    collDownload_.push_back(std::move(first));
    raw->Download(URL, Destination);
}

void ClsMultiConnection::Starting(CDownload& sender, std::int64_t FileSize, const std::string& Header) {
    // Every header after the split must describe the file that was split;
    // the throw fails that connection before it writes a byte.
    if (aceptBytesRange_) {
        const std::optional<std::int64_t> size = FullSizeOf(Header);
        if (size && *size != totalSize_)
            throw std::runtime_error("The file changed on the server: it has " + std::to_string(*size) +
                                     " bytes now, " + std::to_string(totalSize_) + " when the download began");
    }
    if (&sender == ClsDownload()) ClsDownload_Starting(FileSize, Header);
}

void ClsMultiConnection::Error(CDownload& /*sender*/, std::int32_t Number, const std::string& Description) {
    lastErrorNumber_ = Number;
    lastErrorDescription_ = Description;
    ReportIfEnded();
}

void ClsMultiConnection::Finished(CDownload& /*sender*/) { ReportIfEnded(); }

void ClsMultiConnection::ReportIfEnded() {
    if (ownerCalls_ > 0 || endReported_ || !listener_) return;
    const std::int32_t state = State();
    if (state != StateComplete && state != StateError) return;
    endReported_ = true;
    listener_->Ended(*this);
}

void ClsMultiConnection::ClsDownload_Starting(std::int64_t FileSize, const std::string& Header) {
    if (resuming_) {
        resuming_ = false;
        return;
    }
    totalSize_ = FileSize;
    if (!ShouldSplit(GetVariableValue(Header, "Accept-Ranges:"), totalSize_)) {
        aceptBytesRange_ = false;
        return;
    }
    aceptBytesRange_ = true;
    const int connections = std::max(1, numOfConnections_);
    rangeSize_ = RangeSizeFor(FileSize, connections);
    CDownload* first = ClsDownload();
    first->SetFileSize(rangeSize_);
    for (const ByteRange& range : ExtraRanges(FileSize, connections)) {
        auto c = std::make_unique<CDownload>();
        c->SetListener(this);
        c->SetOptions(&options_);
        c->SetConnectionNumber(static_cast<int>(collDownload_.size()));
        c->SetFileHandler(first->FileHandler());
        c->Init();
        c->SetRateLimit(RateShare(options_.limitRate, connections));
        CDownload* raw = c.get();
        collDownload_.push_back(std::move(c));
        raw->Download(first->URL(), std::nullopt, range.start, range.end);
    }
    // The limit is the whole download's: each range gets an even share.
    first->SetRateLimit(RateShare(options_.limitRate, connections));
}

std::int32_t ClsMultiConnection::State() const {
    std::vector<std::int32_t> states;
    states.reserve(collDownload_.size());
    for (const auto& c : collDownload_) states.push_back(c->State());
    if (states.empty()) return StateStopped;
    return CombinedState(states);
}

std::int32_t ClsMultiConnection::Percentage() const {
    std::vector<std::int32_t> percentages;
    percentages.reserve(collDownload_.size());
    for (const auto& c : collDownload_) percentages.push_back(c->Percentage());
    return CombinedPercentage(percentages);
}

std::int64_t ClsMultiConnection::BitsDownload() const {
    std::int64_t sum = 0;
    for (const auto& c : collDownload_) sum += c->BitsDownload();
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
platform::files::FileHandle ClsMultiConnection::FileHandle() const {
    return ClsDownload() ? ClsDownload()->FileHandler() : 0;
}

void ClsMultiConnection::Pause() {
    const OwnerCall call(*this);
    for (const auto& c : collDownload_) {
        if (c->State() == StateDownloading) c->Pause();
    }
}

void ClsMultiConnection::ResumeDownLoad() {
    const OwnerCall call(*this);
    endReported_ = false;
    CDownload* first = ClsDownload();
    if (!first) return;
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
            } else if (c.FilePos() < rangeSize_) {
                resuming_ = true;
                c.Download(url, std::nullopt, c.FilePos(), rangeSize_);
            }
        } else if (c.FilePos() < c.BitesRangeEnd()) {
            c.Download(url, std::nullopt, c.FilePos(), c.BitesRangeEnd());
        }
    }
}

void ClsMultiConnection::Cancel() {
    const OwnerCall call(*this);
    for (const auto& c : collDownload_) c->Cancel();
    CDownload* first = ClsDownload();
    if (!first) return;
    const std::string path = first->Destination() + first->FileName();
    // Only the file we still hold is ours to delete: before the first header
    // there is none, after a cancel it is gone, and a file that has taken
    // its name since belongs to someone else.
    const platform::files::FileHandle held = first->FileHandler();
    const bool ours = held != 0 && !first->FileName().empty() && platform::files::IsFileAt(held, path);
    if (ours) platform::files::DeleteFile(path);
    CloseFile();
}

void ClsMultiConnection::CloseFile() {
    const OwnerCall call(*this);
    for (const auto& c : collDownload_) c->CloseFile();
}

}  // namespace engine
