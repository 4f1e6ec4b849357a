#include "engine/ControlFileKeeper.h"

#include <algorithm>
#include <cerrno>

#include "engine/EngineErrors.h"
#include "engine/FileNameChoice.h"
#include "engine/Url.h"

namespace engine {

namespace files = platform::files;

std::string DataNameOf(const std::string& controlName) {
    const std::string suffix = kControlSuffix;
    return controlName.ends_with(suffix) ? controlName.substr(0, controlName.size() - suffix.size()) : controlName;
}

ControlFileKeeper::~ControlFileKeeper() {
    if (folder_ != 0) files::Close(folder_);
}

bool ControlFileKeeper::OpenFolder(const std::string& destination, int* error) {
    if (folder_ != 0) files::Close(folder_);
    destination_ = destination;
    folder_ = files::OpenFolder(destination, error);
    return folder_ != 0;
}

void ControlFileKeeper::Reset() {
    if (folder_ != 0) files::Close(folder_);
    folder_ = 0;
    destination_.clear();
    name_.clear();
    savedWritten_ = -1;
}

std::string ControlFileKeeper::FindFor(const std::string& url, const RequestOptions& options) const {
    // The name the URL gives first; then any control file of this very URL,
    // which a redirection or another name may have put elsewhere.
    const std::string byName = ChooseFileName(url, {}, options).name + kControlSuffix;
    std::string text;
    if (files::ReadSmallFile(folder_, byName, &text)) return byName;
    // A name the user gave is the only one the download may write.
    if (!options.outputName.empty()) return {};
    for (const std::string& name : files::NamesEndingWith(destination_, kControlSuffix)) {
        if (!files::ReadSmallFile(folder_, name, &text)) continue;
        const std::optional<ControlRecord> record = ParseControl(text, nullptr);
        if (record && record->url == MaskPassword(url)) return name;
    }
    return {};
}

bool IsControlFileBeginning(std::string_view text) {
    const std::string_view magic = "parvelio-control ";
    return text.starts_with(magic) || magic.starts_with(text);
}

bool ControlFileKeeper::ClearLeftTemporary(const std::string& name) const {
    const std::string temporary = files::TemporaryNameOf(name);
    std::string text;
    if (!files::ReadSmallFile(folder_, temporary, &text)) return !files::FileExists(destination_ + temporary);
    if (!IsControlFileBeginning(text)) return false;
    files::RemoveFileIn(folder_, temporary);
    return true;
}

bool ControlFileKeeper::Claim(const std::string& controlName, const ControlRecord& record, std::int32_t* number,
                              std::string* text) {
    *number = 0;
    if (folder_ == 0) return false;
    if (files::FileExists(destination_ + controlName) || !ClearLeftTemporary(controlName)) return false;
    int error = 0;
    if (!files::WriteFileAtomically(folder_, controlName, FormatControl(record), &error, files::Overwrite::Nothing)) {
        if (error == EEXIST) return false;  // taken since we looked
        *number = ErrControlFile;
        *text = "Cannot write the control file " + controlName + ": " + files::ErrorText(error);
        return false;
    }
    name_ = controlName;
    savedWritten_ = record.Written();
    return true;
}

std::optional<ControlFileKeeper::Trusted> ControlFileKeeper::Trust(const std::string& controlName,
                                                                   const std::string& url, std::string* why,
                                                                   bool* ours) const {
    if (ours) *ours = false;
    std::string text;
    if (!files::ReadSmallFile(folder_, controlName, &text)) {
        *why = "it cannot be read";
        return std::nullopt;
    }
    std::optional<ControlRecord> record = ParseControl(text, why);
    if (!record) return std::nullopt;
    // A control file never holds a password: it is matched by the URL as
    // it may be shown.
    if (!url.empty() && record->url != MaskPassword(url)) {
        *why = "it is of another URL (" + record->url + ")";
        return std::nullopt;
    }
    if (ours) *ours = true;
    if (!record->Continuable()) {
        // Sound, but the server gave nothing to go on from.
        *why = kNotContinuable;
        return std::nullopt;
    }
    const std::string dataName = DataNameOf(controlName);
    int error = 0;
    const files::FileHandle data = files::OpenExisting(destination_ + dataName, &error);
    if (data == 0) {
        *why = "its file cannot be opened: " + files::ErrorText(error);
        return std::nullopt;
    }
    // Every written byte lies inside the file: a file cut shorter than that
    // has lost bytes the record still counts.
    std::int64_t reach = 0;
    for (const ControlRange& r : record->ranges) {
        if (r.written > 0) reach = std::max(reach, r.start + r.written);
    }
    const std::int64_t size = files::SizeOf(data);
    if (size > record->size || size < reach) {
        files::Close(data);
        *why = size > record->size ? "its file is larger than the download" : "its file is shorter than its ranges say";
        return std::nullopt;
    }
    return Trusted{std::move(*record), data, dataName};
}

files::FileHandle ControlFileKeeper::ReclaimDataFile(const std::string& dataName) const {
    const std::string path = destination_ + dataName;
    int error = 0;
    files::FileHandle data = files::OpenExisting(path, &error);
    // Held by another download that is running: not ours to touch.
    if (data == 0 && error == EWOULDBLOCK) return 0;
    if (data == 0 && error == ENOENT) data = files::CreateNew(path, &error);
    if (data == 0 || !files::Truncate(data, 0, &error)) {
        if (data != 0) files::Close(data);
        return 0;
    }
    return data;
}

bool ControlFileKeeper::Save(files::FileHandle data, const ControlRecord& record, std::int32_t* number,
                             std::string* text) {
    *number = 0;
    if (name_.empty() || folder_ == 0 || data == 0) return false;
    int error = 0;
    // Only bytes that are on the disk are recorded.
    if (!files::Sync(data, &error)) {
        *number = ErrFileWrite;
        *text = "Cannot flush the file: " + files::ErrorText(error);
        return false;
    }
    const std::string formatted = FormatControl(record);
    bool written = files::WriteFileAtomically(folder_, name_, formatted, &error, files::Overwrite::NotTemporary);
    // What a killed run left at the temporary name is ours to clear.
    if (!written && error == EEXIST && ClearLeftTemporary(name_))
        written = files::WriteFileAtomically(folder_, name_, formatted, &error, files::Overwrite::NotTemporary);
    if (!written) {
        *number = ErrControlFile;
        *text = "Cannot write the control file " + name_ + ": " + files::ErrorText(error);
        return false;
    }
    savedWritten_ = record.Written();
    return true;
}

bool ControlFileKeeper::Remove(std::string* why) {
    bool gone = true;
    if (!name_.empty() && folder_ != 0) {
        // What a killed run of ours left at the temporary name goes too.
        ClearLeftTemporary(name_);
        int error = 0;
        if (!files::RemoveFileIn(folder_, name_, &error) && error != ENOENT) {
            gone = false;
            if (why) *why = "Cannot remove the control file " + destination_ + name_ + ": " + files::ErrorText(error);
        }
    }
    name_.clear();
    return gone;
}

}  // namespace engine
