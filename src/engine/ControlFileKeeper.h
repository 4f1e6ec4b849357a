// The control file of one download on the disk: found for a URL, trusted or
// not, written after the data it records is durable, and removed. The format
// is ControlFile.h's; which ranges it records is the download's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ControlFile.h"
#include "engine/RequestOptions.h"
#include "platform/Files.h"

namespace engine {

class ControlFileKeeper {
public:
    ControlFileKeeper() = default;
    ~ControlFileKeeper();
    ControlFileKeeper(const ControlFileKeeper&) = delete;
    ControlFileKeeper& operator=(const ControlFileKeeper&) = delete;

    // Holds destination (ending in "/") open, so that every later step
    // acts on that folder even if its path is moved; false, with errno in
    // *error, when it cannot be opened.
    bool OpenFolder(const std::string& destination, int* error = nullptr);
    bool HasFolder() const { return folder_ != 0; }
    // Closes the folder and forgets the name.
    void Reset();

    // NAME.parvelio while the download has one; empty otherwise.
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool Active() const { return !name_.empty(); }

    // The control file of url in the folder: the one the name the URL gives
    // has, else (unless the user named the file) any that records this URL.
    // Empty when there is none.
    std::string FindFor(const std::string& url, const RequestOptions& options) const;

    // A control file trusted, with its data file opened for writing.
    struct Trusted {
        ControlRecord record;
        platform::files::FileHandle data = 0;
        std::string dataName;
    };
    // Nullopt, with the reason in *why, when the control file controlName
    // cannot be read, is not sound, is of another URL than url (when url is
    // not empty), records nothing to go on from, or its data file is not as
    // it says. *ours tells whether it is this download's own (sound, of
    // url) all the same, so that its data file may be written again; a file
    // that is not stays as it is, and so does the data file beside it.
    std::optional<Trusted> Trust(const std::string& controlName, const std::string& url, std::string* why,
                                 bool* ours = nullptr) const;

    // Makes controlName the download's control file, holding record, where
    // there is none yet, before its data file is created: a kill at any
    // instant leaves nothing, or a control file a later run starts over
    // from. False with number 0 when the name, or its temporary, is taken
    // by a file that is not ours; false with the error otherwise.
    bool Claim(const std::string& controlName, const ControlRecord& record, std::int32_t* number, std::string* text);

    // The data file dataName, emptied for a start over; created when it is
    // missing. 0 when it cannot be, or another running download holds it.
    platform::files::FileHandle ReclaimDataFile(const std::string& dataName) const;

    // Writes record once the bytes of data are on the disk. False, with the
    // error number and text, when either step failed; nothing is written
    // without an active name and a folder (false with number 0).
    bool Save(platform::files::FileHandle data, const ControlRecord& record, std::int32_t* number,
              std::string* text);
    // What the last Save wrote; -1 for nothing yet.
    std::int64_t SavedWritten() const { return savedWritten_; }
    void SetSavedWritten(std::int64_t value) { savedWritten_ = value; }

    // Removes the control file, if any, and forgets its name. False, with
    // the reason, when it is still there.
    bool Remove(std::string* why = nullptr);

private:
    // Removes a temporary of ours left at name's temporary name by a run
    // that was killed; false when a file that is not ours is there.
    bool ClearLeftTemporary(const std::string& name) const;

    std::string destination_;
    platform::files::FileHandle folder_ = 0;
    std::string name_;
    std::int64_t savedWritten_ = -1;
};

// Whether text can be what an atomic write of a control file left at the
// temporary name (the whole or a beginning of it, possibly nothing).
bool IsControlFileBeginning(std::string_view text);

// The data file's name of a control file's ("f.iso" for "f.iso.parvelio").
std::string DataNameOf(const std::string& controlName);

// What a control file that is sound says when it records a server that gave
// nothing to continue from.
inline constexpr const char* kNotContinuable = "the server gave no size or no ranges";

}  // namespace engine
