// Continuing a download from its control file: opened by its path or found
// for the same URL, trusted or not, its connections set up where the ranges
// stand; or, when it cannot be trusted, the same name started over.
#include <algorithm>
#include <cerrno>

#include "engine/ClsMultiConnection.h"
#include "engine/EngineErrors.h"
#include "engine/RangeSplit.h"
#include "engine/RefreshedLink.h"
#include "engine/Url.h"

namespace engine {

namespace files = platform::files;

bool ClsMultiConnection::OpenFromControlFile(const std::string& controlPath) {
    const OwnerCall call(*this);
    ResetDownload();
    const std::size_t slash = controlPath.rfind('/');
    destination_ = slash == std::string::npos ? std::string("./") : controlPath.substr(0, slash + 1);
    const std::string name = controlPath.substr(slash == std::string::npos ? 0 : slash + 1);
    int error = 0;
    const bool opened = keeper_.OpenFolder(destination_, &error);
    std::string why = opened ? std::string() : "its folder cannot be opened: " + files::ErrorText(error);
    if (opened && ContinueFrom(name, {}, &why)) return true;
    SetError(ErrControlFile, "The control file \"" + controlPath + "\" cannot be trusted: " + why);
    return false;
}

bool ClsMultiConnection::ContinueFrom(const std::string& controlName, const std::string& url, std::string* why,
                                      bool* ours) {
    std::optional<ControlFileKeeper::Trusted> trusted = keeper_.Trust(controlName, url, why, ours);
    if (!trusted) return false;
    const ControlRecord& record = trusted->record;
    SetUpFrom(record, url, trusted->data, trusted->dataName);
    // A server that names no version must first send a stretch of what is
    // on the disk the same.
    if (record.etag.empty() && record.lastModified.empty()) {
        for (const auto& c : collDownload_) {
            if (c->State() != StateComplete) c->CheckStretchFirst();
        }
    }
    Notice("continuing " + destination_ + trusted->dataName + " from " + std::to_string(record.Written()) + " of " +
           std::to_string(record.size) + " bytes");
    return true;
}

bool ClsMultiConnection::ContinueRefreshed(const std::string& controlName) {
    std::string why;
    bool ours = false;
    std::optional<ControlFileKeeper::Trusted> trusted = keeper_.Trust(controlName, {}, &why, &ours);
    if (!trusted) {
        // Sound but with nothing to go on from: ours all the same.
        return ours && StartOverInto(DataNameOf(controlName), why);
    }
    ControlRecord record = std::move(trusted->record);
    const RefreshedLinkCheck check = RefreshedLinkCheckFor(record);
    if (check == RefreshedLinkCheck::StartOver) {
        files::Close(trusted->data);
        return StartOverInto(trusted->dataName, "it is of another URL, and nothing of it tells whether the file is the same");
    }
    // From now on the record is the new URL's.
    record.url = MaskPassword(askedUrl_);
    record.finalUrl.clear();
    SetUpFrom(record, askedUrl_, trusted->data, trusted->dataName);
    if (check == RefreshedLinkCheck::Stretch) {
        for (const auto& c : collDownload_) c->CheckStretchFirst();
    }
    Notice("continuing " + destination_ + trusted->dataName + " from a new address");
    SaveControl();
    ResumeDownLoad();
    return true;
}

void ClsMultiConnection::SetUpFrom(const ControlRecord& record, const std::string& liveUrl, files::FileHandle data,
                                   const std::string& dataName) {
    // The stored URLs have their password masked. The URL given again holds
    // it; a download opened from its control file alone goes on without
    // credentials (the server says whether it needs them).
    askedUrl_ = liveUrl.empty() ? UrlWithoutUserInfo(record.url) : liveUrl;
    options_.fieldsOrigin = askedUrl_;
    const bool redirected = !record.finalUrl.empty() && record.finalUrl != record.url;
    // The user's credentials go on to a recorded final URL of their own origin only.
    const std::string requestUrl =
        redirected ? WithUserInfoOf(UrlWithoutUserInfo(record.finalUrl), askedUrl_) : askedUrl_;
    validators_.etag = record.etag;
    validators_.lastModified = record.lastModified;
    validators_.size = record.size;
    acceptRanges_ = record.acceptRanges;
    aceptBytesRange_ = true;
    totalSize_ = record.size;
    rangeSize_ = record.ranges.front().end;
    keeper_.SetName(dataName + kControlSuffix);
    // However many ranges a control file lists, the download keeps to the
    // connections a user may ask for.
    numOfConnections_ = std::clamp(record.connections, 1, kMostConnections);
    const std::vector<ControlRange> ranges = WithAtMostUnfinished(record.ranges, numOfConnections_);
    // Ranges already whole are finished ranges, as hand-overs left them;
    // the others get a connection each (all of them when every one is whole).
    const bool anyMissing = std::any_of(ranges.begin(), ranges.end(),
                                        [](const ControlRange& r) { return r.written < r.end - r.start; });
    const int count = anyMissing ? static_cast<int>(std::count_if(ranges.begin(), ranges.end(),
                                                                  [](const ControlRange& r) {
                                                                      return r.written < r.end - r.start;
                                                                  }))
                                 : static_cast<int>(ranges.size());
    for (const ControlRange& range : ranges) {
        if (anyMissing && range.written >= range.end - range.start) {
            AddFinished(ByteRange{range.start, range.end});
            continue;
        }
        auto c = NewConnection(RateShare(options_.limitRate, count));
        if (collDownload_.empty()) {
            c->AdoptFile(data, dataName);
        } else {
            c->SetFileHandler(data);
            c->Init();
        }
        c->SetURL(requestUrl);
        c->SetDestination(destination_);
        c->Restore(range.start, range.end, range.written);
        collDownload_.push_back(std::move(c));
    }
    keeper_.SetSavedWritten(record.Written());
    saveTimer_.SetInterval(options_.savePeriodMilliseconds);
    saveTimer_.SetEnabled(true);
}

bool ClsMultiConnection::StartOverInto(const std::string& dataName, const std::string& why) {
    const std::string path = destination_ + dataName;
    const files::FileHandle data = keeper_.ReclaimDataFile(dataName);
    if (data == 0) return false;
    Notice((why == kNotContinuable ? dataName + " cannot be continued (" + why + ")"
                                    : dataName + kControlSuffix + " cannot be trusted (" + why + ")") +
           ": starting over from byte zero into " + path);
    keeper_.SetName(dataName + kControlSuffix);
    auto first = NewConnection(options_.limitRate);
    first->AdoptFile(data, dataName);
    CDownload* raw = first.get();
    collDownload_.push_back(std::move(first));
    raw->Download(askedUrl_, destination_, 0, 0);
    return true;
}

}  // namespace engine
