// The data file and its control file on the disk: the control file claimed
// before the data file exists, the ranges recorded as the bytes arrive, the
// download stopped when its record cannot follow them or its file is gone,
// and the file complete only once it is whole, on the disk and without its
// control file.
#include <algorithm>
#include <cerrno>

#include "engine/ClsMultiConnection.h"
#include "engine/EngineErrors.h"
#include "engine/Url.h"

namespace engine {

namespace files = platform::files;

ControlRecord ClsMultiConnection::CurrentRecord() const {
    ControlRecord r;
    r.url = MaskPassword(askedUrl_);
    r.finalUrl = MaskPassword(URL());
    r.size = totalSize_;
    r.etag = validators_.etag;
    r.lastModified = validators_.lastModified;
    r.acceptRanges = acceptRanges_ && !rangesRefused_;
    r.connections = std::max(1, numOfConnections_);
    if (totalSize_ <= 0) return r;
    // A connection writes its range from the front: FilePos less its count
    // is where its range starts.
    for (const auto& c : collDownload_) {
        ControlRange range;
        if (const Duplicate* d = DuplicateOf(c.get()); d && d->shadow == c.get()) {
            // Its new bytes are its owner's range's; its own is the one it finished.
            r.ranges.push_back({d->before.start, d->before.end, d->before.end - d->before.start});
            continue;
        }
        range.start = c->FilePos() - c->BitsDownload();
        range.end = c->BitesRangeEnd();
        // A connection the server turned away before its first byte holds none.
        if (range.end <= range.start) continue;
        range.written = std::clamp<std::int64_t>(c->BitsDownload(), 0, std::max<std::int64_t>(0, range.end - range.start));
        r.ranges.push_back(range);
    }
    // With the ranges finished before hand-overs, and those no connection
    // fetches now, they cover the file.
    for (const ByteRange& done : doneRanges_) r.ranges.push_back({done.start, done.end, done.end - done.start});
    for (const ByteRange& orphan : orphans_) r.ranges.push_back({orphan.start, orphan.end, 0});
    for (const Reserved& reserved : reserved_) r.ranges.push_back({reserved.range.start, reserved.range.end, 0});
    std::sort(r.ranges.begin(), r.ranges.end(),
              [](const ControlRange& a, const ControlRange& b) { return a.start < b.start; });
    return r;
}

files::FileHandle ClsMultiConnection::CreateDataFile(CDownload& sender, const std::string& name, int* error) {
    const std::string path = sender.Destination() + name;
    if (!keeper_.HasFolder()) return files::CreateNew(path, error);
    // The control file comes first: a kill before the data file exists
    // leaves a control file of ours, which a rerun starts over from, and
    // never a data file nothing tells from a user's.
    ControlRecord claim;
    claim.url = MaskPassword(askedUrl_.empty() ? sender.URL() : askedUrl_);
    claim.finalUrl = MaskPassword(sender.URL());
    claim.connections = std::max(1, numOfConnections_);
    std::int32_t number = 0;
    std::string text;
    if (!keeper_.Claim(name + kControlSuffix, claim, &number, &text)) {
        if (number != 0) throw DownloadFailure(number, text);
        *error = EEXIST;  // the control file's name is taken by a file not ours
        return 0;
    }
    const files::FileHandle data = files::CreateNew(path, error);
    if (data == 0) keeper_.Remove();
    return data;
}

bool ClsMultiConnection::SaveControl() {
    const files::FileHandle data = FileHandle();
    if (!keeper_.Active() || !keeper_.HasFolder() || data == 0 || gone_) return false;
    CDownload* first = ClsDownload();
    // A record of a file that is no longer at its name would let a later
    // run write into whatever took the name.
    if (!files::IsFileAt(data, first->Destination() + first->FileName())) {
        FailAsGone();
        return false;
    }
    std::int32_t number = 0;
    std::string text;
    if (keeper_.Save(data, CurrentRecord(), &number, &text)) return true;
    // A record that cannot follow the bytes would send a later run after
    // the wrong ones: the download stops here, its bytes kept.
    if (number != 0) FailRecording(number, text);
    return false;
}

void ClsMultiConnection::FailRecording(std::int32_t number, const std::string& text) {
    const bool first = !finalFailed_;
    finalFailed_ = true;
    saveTimer_.SetEnabled(false);
    handOverTimer_.SetEnabled(false);
    startOverTimer_.SetEnabled(false);
    if (first) SetError(number, text);
    for (const auto& c : collDownload_) {
        if (c->State() != StateComplete && c->State() != StateCancelled) c->Pause();
    }
    if (*alive_) ReportIfEnded();
}

void ClsMultiConnection::SaveTick() {
    if (!keeper_.Active() || gone_) {
        saveTimer_.SetEnabled(false);
        return;
    }
    if (BitsDownload() != keeper_.SavedWritten()) SaveControl();
}

bool ClsMultiConnection::RemoveControl(std::string* why) {
    saveTimer_.SetEnabled(false);
    return keeper_.Remove(why);
}

void ClsMultiConnection::FailAsGone() {
    gone_ = true;
    const std::string description = "The file \"" + Destination() + FileName() +
                                    "\" or its folder was removed or replaced during the download";
    // Its record would describe another file now.
    RemoveControl();
    for (const auto& c : collDownload_) {
        if (c->State() != StateComplete) c->Cancel();
    }
    finalFailed_ = true;
    SetError(ErrFileGone, description);
    ReportIfEnded();
}

void ClsMultiConnection::CloseFile() {
    const OwnerCall call(*this);
    CDownload* first = ClsDownload();
    const files::FileHandle data = FileHandle();
    saveTimer_.SetEnabled(false);
    if (!first || data == 0) {
        for (const auto& c : collDownload_) c->CloseFile();
        return;
    }
    if (State() != StateComplete) {
        SaveControl();
        for (const auto& c : collDownload_) c->CloseFile();
        return;
    }
    // Complete only if what is at the path is the file written, whole and
    // on the disk.
    const std::string path = first->Destination() + first->FileName();
    int error = 0;
    std::string failure;
    std::int32_t number = ErrFileWrite;
    if (!files::IsFileAt(data, path)) {
        number = ErrFileGone;
        failure = "The file \"" + path + "\" or its folder was removed or replaced during the download";
        RemoveControl();
    } else if (totalSize_ > 0 && files::SizeOf(data) != totalSize_) {
        failure = "The file \"" + path + "\" has " + std::to_string(files::SizeOf(data)) + " bytes, not " +
                  std::to_string(totalSize_);
    } else if (!files::Sync(data, &error)) {
        failure = "Cannot flush the file \"" + path + "\": " + files::ErrorText(error);
    }
    bool closed = true;
    for (const auto& c : collDownload_) {
        int closeError = 0;
        if (!c->CloseFile(&closeError)) {
            closed = false;
            error = closeError;
        }
    }
    if (failure.empty() && !closed) failure = "Cannot close the file \"" + path + "\": " + files::ErrorText(error);
    if (!failure.empty()) {
        finalFailed_ = true;
        SetError(number, failure);
        return;
    }
    // Complete only once the control file is gone: left beside the file,
    // it would make it look unfinished.
    std::string why;
    if (!RemoveControl(&why)) {
        finalFailed_ = true;
        SetError(ErrControlFile, why);
    }
}

}  // namespace engine
