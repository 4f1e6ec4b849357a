/*
 * Keeps the list of downloads and the window's settings as files in one private folder. Each read
 * or write opens the folder, works on a file by name inside it and closes it again; writes first
 * create missing folders. Load and Save do not check the lock, so a caller must have had true from
 * Lock before relying on being the list's only writer.
 */
#include "mainwindow/SavedListFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

namespace mainwindow {

namespace {

namespace files = platform::files;

// Every missing level, the last ones private to the user.
bool MakeFolders(const std::string& folder, int* error) {
    // Starts at 1 to pass over the root. "/home/u/.local/" tries "/home", "/home/u" and
    // "/home/u/.local"; a last part without its closing slash would not be made, so the folder
    // must end in "/".
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        // A level that already exists is the normal case and keeps its own permissions.
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    return true;
}

// Closes the folder's handle on every way out of a method. Handle 0 means it could not be opened,
// so Get must be checked before use. Copying is barred because two copies would close the same
// handle.
class HeldFolder {
public:
    explicit HeldFolder(const std::string& path, int* error) : handle_(files::OpenFolder(path, error)) {}
    ~HeldFolder() {
        if (handle_ != 0) files::Close(handle_);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    files::FileHandle Get() const { return handle_; }

private:
    files::FileHandle handle_;
};

}  // namespace

// An XDG_STATE_HOME of "/s/" gives "/s/parvelio/"; with it unset and a HOME of "/home/u" the
// result is "/home/u/.local/state/parvelio/".
std::string StateFolderFor(const char* xdgStateHome, const char* home) {
    std::string base;
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
        base = xdgStateHome;
    } else if (home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/parvelio/";
}

std::string UserStateFolder() { return StateFolderFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")); }

SavedListFile::~SavedListFile() {
    if (lock_ >= 0) ::close(lock_);  // the lock goes with the descriptor
}

bool SavedListFile::Lock() {
    // A second flock through a new descriptor would clash with this object's own lock, so a
    // repeated call stops here.
    if (lock_ >= 0) return true;
    int error = 0;
    if (folder_.empty() || !MakeFolders(folder_, &error)) return false;
    // Close-on-exec keeps a program started from the window from inheriting the descriptor and
    // holding the lock after the window has gone.
    const int fd = ::open((folder_ + LockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lock_ = fd;
    return true;
}

std::vector<SavedDownload> SavedListFile::Load(std::string* problem) {
    int error = 0;
    const HeldFolder folder(folder_, &error);
    std::string text;
    // A folder or file that cannot be read also gives an empty list, with *problem left as it was.
    if (folder.Get() == 0 || !files::ReadSmallFile(folder.Get(), FileName, &text, 16 << 20)) return {};
    std::string why;
    std::optional<SavedListRead> read = ParseSavedList(text, &why);
    if (!read) {
        const std::string from = folder_ + FileName, to = folder_ + DamagedName;
        // Moved rather than copied, as nothing in it could be used; a damaged list kept earlier
        // under that name is replaced.
        std::rename(from.c_str(), to.c_str());
        if (problem) *problem = "La lista de descargas guardada no se pudo leer (" + why + "); se conserva en " + to + ".";
        return {};
    }
    if (read->skipped > 0) {
        // The next save writes only what was read: the text as found stays beside it.
        files::WriteFileAtomically(folder.Get(), DamagedName, text);
        if (problem)
            *problem = "La lista de descargas guardada estaba dañada: " + std::to_string(read->skipped) +
                       (read->skipped == 1 ? " descarga no se pudo recuperar" : " descargas no se pudieron recuperar") +
                       "; se conserva en " + folder_ + DamagedName + ".";
    }
    // The move is needed to avoid a copy, since a member is not moved by itself on return.
    return std::move(read->downloads);
}

bool SavedListFile::Save(const std::vector<SavedDownload>& downloads, std::string* problem) {
    int error = 0;
    if (folder_.empty() || !MakeFolders(folder_, &error)) {
        // An empty folder sets no error number, so it has its own text.
        if (problem) *problem = folder_.empty() ? "no state folder" : std::strerror(error);
        return false;
    }
    const HeldFolder folder(folder_, &error);
    if (folder.Get() == 0 || !files::WriteFileAtomically(folder.Get(), FileName, FormatSavedList(downloads), &error)) {
        if (problem) *problem = std::strerror(error);
        return false;
    }
    return true;
}

std::string SavedListFile::LoadSettings() const {
    int error = 0;
    const HeldFolder folder(folder_, &error);
    std::string text;
    if (folder.Get() == 0 || !files::ReadSmallFile(folder.Get(), SettingsName, &text, 64 << 10)) return {};
    return text;
}

bool SavedListFile::SaveSettings(const std::string& text) const {
    int error = 0;
    if (folder_.empty() || !MakeFolders(folder_, &error)) return false;
    const HeldFolder folder(folder_, &error);
    return folder.Get() != 0 && files::WriteFileAtomically(folder.Get(), SettingsName, text, &error);
}

}  // namespace mainwindow
