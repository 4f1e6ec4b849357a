/*
 * Keeps open files and folders behind numeric handles and does the disk work on them: positioned
 * reads and writes, locking, syncing, atomic replacement and path queries. One table maps each
 * handle to its descriptor; opening calls add an entry, and Close removes it before closing the
 * descriptor. Calls that take a handle look it up there first, and an unknown one fails, with
 * EBADF where the call reports errors. Several steps that change files also report to one optional
 * hook, on the calling thread and after the step has succeeded.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptors.h"
#include "platform/PositionedWrite.h"

namespace platform::files {

namespace {

struct HandleTable {
    // Shared while a write is under way (a decryption worker writes beside
    // the UI thread), so that no handle's descriptor is closed, and its
    // number reused by another file, in the middle of a write.
    std::shared_mutex lock;
    std::unordered_map<FileHandle, int> descriptors;
    // Where the search for a free handle starts. Zero is never handed out, because the opening
    // calls return it for failure.
    FileHandle next = 1;
};

// On the heap and never destroyed, so code that still uses a handle while the process exits finds
// a live table.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// The lock ends with the lookup, so the result holds only as long as no other thread closes the
// handle. WriteAt therefore does its own lookup and keeps the lock.
int Descriptor(FileHandle file) {
    auto& t = Table();
    std::shared_lock<std::shared_mutex> guard(t.lock);
    auto it = t.descriptors.find(file);
    return it == t.descriptors.end() ? -1 : it->second;
}

// Handles count upwards, so a closed one is not reused until the count wraps, and a stale handle
// normally finds nothing instead of another file. After INT_MAX the search restarts at 1: with 1
// and 2 still open it yields 3, and next becomes 4.
FileHandle AddDescriptor(int fd) {
    auto& t = Table();
    std::unique_lock<std::shared_mutex> guard(t.lock);
    FileHandle handle = t.next;
    while (handle <= 0 || t.descriptors.count(handle)) handle = handle >= INT_MAX || handle <= 0 ? 1 : handle + 1;
    t.next = handle >= INT_MAX ? 1 : handle + 1;
    t.descriptors.emplace(handle, fd);
    return handle;
}

void SetError(int* error, int value) {
    if (error) *error = value;
}

// stat follows symbolic links, so a link to a regular file counts as a file here, though
// OpenExisting refuses to open it.
bool IsMode(const std::string& path, mode_t type) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::function<void(std::string_view, const std::string&)>& ChangeHook() {
    static std::function<void(std::string_view, const std::string&)> hook;
    return hook;
}

// Called with the table lock released, so the hook may itself use handles. What name holds depends
// on the step: a full path for "created", a name within its folder for "written", "renamed" and
// "removed", the new size in decimal for "truncated".
void Changed(std::string_view what, const std::string& name) {
    if (ChangeHook()) ChangeHook()(what, name);
}

}  // namespace

// An empty function turns reporting off. No lock guards the hook, so set it while no other thread
// is in a call that reports.
void SetChangeHook(std::function<void(std::string_view what, const std::string& name)> hook) {
    ChangeHook() = std::move(hook);
}

int DescriptorOf(FileHandle file) { return Descriptor(file); }

// The descriptor must be open, and from here on belongs to the handle: the caller must not close
// it. No file lock is taken, unlike in CreateNew and OpenExisting.
FileHandle AdoptDescriptor(int fd) { return AddDescriptor(fd); }

FileHandle CreateNew(const std::string& path, int* error) {
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, errno);
        return 0;
    }
    // Nobody else may write the download while we hold it. Should someone have
    // opened and locked the new file already, it is theirs now: leave it alone.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        close(fd);
        SetError(error, err);
        return 0;
    }
    const FileHandle handle = AddDescriptor(fd);
    Changed("created", path);
    return handle;
}

// The shared lock is held for the whole write: writers run side by side, while Close has to wait
// for them.
bool WriteAt(FileHandle file, const void* data, std::size_t length, std::int64_t offset, int* error) {
    auto& t = Table();
    const std::shared_lock<std::shared_mutex> guard(t.lock);
    const auto it = t.descriptors.find(file);
    const int fd = it == t.descriptors.end() ? -1 : it->second;
    if (fd < 0) {
        SetError(error, EBADF);
        return false;
    }
    return WriteAllAt(fd, data, length, offset, error);
}

long ReadAt(FileHandle file, void* data, std::size_t length, std::int64_t offset, int* error) {
    const int fd = Descriptor(file);
    if (fd < 0) {
        SetError(error, EBADF);
        return -1;
    }
    std::size_t got = 0;
    while (got < length) {
        // pread may return less than asked, so the loop goes on until the buffer is full or the
        // file ends. Asking for 100 bytes at offset 50 of a 120-byte file gets 70, then 0, and
        // returns 70. A short count thus means end of file, not an error.
        const ssize_t n = ::pread(fd, static_cast<char*>(data) + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetError(error, errno);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

bool Close(FileHandle file, int* error) {
    int fd;
    {
        auto& t = Table();
        std::unique_lock<std::shared_mutex> guard(t.lock);
        auto it = t.descriptors.find(file);
        if (it == t.descriptors.end()) {
            SetError(error, EBADF);
            return false;
        }
        fd = it->second;
        // Erased under the exclusive lock, so no new lookup can find the descriptor. The close
        // itself then runs outside the lock and does not hold up other handles.
        t.descriptors.erase(it);
    }
    // The descriptor is gone whatever close() says (also on EINTR); its
    // failure is a write that did not reach the file.
    if (close(fd) != 0) {  // releases the lock too
        SetError(error, errno);
        return false;
    }
    return true;
}

FileHandle OpenExisting(const std::string& path, int* error) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        SetError(error, errno);
        return 0;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetError(error, EISDIR);
        return 0;
    }
    // The same lock as in CreateNew. flock belongs to the open file, not the process, so opening a
    // file twice fails even within this program.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        const int err = errno;
        close(fd);
        SetError(error, err);
        return 0;
    }
    return AddDescriptor(fd);
}

bool Sync(FileHandle file, int* error) {
    const int fd = Descriptor(file);
    if (fd < 0) {
        SetError(error, EBADF);
        return false;
    }
    if (fdatasync(fd) != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool StartWriteback(FileHandle file) {
    const int fd = Descriptor(file);
    // Offset 0 with length 0 covers the file to its end. This only starts the writing of dirty
    // pages and promises nothing about what is on disk; Sync is still needed for that.
    return fd >= 0 && sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

bool Truncate(FileHandle file, std::int64_t size, int* error) {
    const int fd = Descriptor(file);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetError(error, fd < 0 ? EBADF : errno);
        return false;
    }
    Changed("truncated", std::to_string(size));
    return true;
}

std::int64_t SizeOf(FileHandle file) {
    const int fd = Descriptor(file);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Folders share the table with files, so Close and Sync accept this handle too. Names resolved
// against it stay in the same folder even if that folder is renamed.
FileHandle OpenFolder(const std::string& path, int* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, errno);
        return 0;
    }
    return AddDescriptor(fd);
}

// Lies in the target's own folder, because a rename cannot cross file systems.
std::string TemporaryNameOf(const std::string& name) { return "." + name + ".tmp"; }

bool WriteFileAtomically(FileHandle folder, const std::string& name, const std::string& text, int* error,
                         Overwrite overwrite) {
    const int dir = Descriptor(folder);
    if (dir < 0) {
        SetError(error, EBADF);
        return false;
    }
    const std::string temporary = TemporaryNameOf(name);
    // With Any, a temporary left by an interrupted run is emptied and reused. Otherwise its
    // presence makes the open fail with EEXIST, and it is left in place.
    const int exclusive = overwrite == Overwrite::Any ? O_TRUNC : O_EXCL;
    const int fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | exclusive | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    int err = 0;
    while (left > 0 && err == 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; without a code of its own the loop would never
            // end.
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file. The first error is the one kept, and it prevents the rename.
    if (err == 0 && fdatasync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0) Changed("written", temporary);
    if (err == 0 && renameat2(dir, temporary.c_str(), dir, name.c_str(),
                                 overwrite == Overwrite::Nothing ? RENAME_NOREPLACE : 0u) != 0)
        err = errno;
    if (err != 0) {
        unlinkat(dir, temporary.c_str(), 0);
        SetError(error, err);
        return false;
    }
    Changed("renamed", name);
    return true;
}

bool ReadSmallFile(FileHandle folder, const std::string& name, std::string* text, std::size_t limit) {
    const int dir = Descriptor(folder);
    if (dir < 0) return false;
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    text->clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Checked before appending, so text never exceeds limit. With a limit of 4096, a file of
        // exactly 4096 bytes passes, and one more byte fails. On failure text keeps what was read
        // so far, so callers must look at the result.
        if (n < 0 || text->size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > limit) {
            ok = false;
            break;
        }
        if (n == 0) break;
        text->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

bool RemoveFileIn(FileHandle folder, const std::string& name, int* error) {
    const int dir = Descriptor(folder);
    if (dir < 0) {
        SetError(error, EBADF);
        return false;
    }
    struct stat st {};
    // Does not follow links, so a symbolic link is refused like a folder, with EISDIR.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetError(error, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetError(error, EISDIR);
        return false;
    }
    if (unlinkat(dir, name.c_str(), 0) == 0) {
        Changed("removed", name);
        return true;
    }
    SetError(error, errno);
    return false;
}

std::vector<std::string> NamesEndingWith(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        // The name must be longer than the suffix: for ".tmp", "a.tmp" is listed but ".tmp" is
        // not. Folders are not filtered out.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    closedir(d);
    // readdir gives no particular order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool IsOpen(FileHandle file) { return Descriptor(file) >= 0; }

bool FileExists(const std::string& path) { return IsMode(path, S_IFREG); }

bool FolderExists(const std::string& path) { return IsMode(path, S_IFDIR); }

bool DeleteFile(const std::string& path) { return FileExists(path) && unlink(path.c_str()) == 0; }

// Tells whether path still names the open file, or it was renamed, removed or replaced. Inode
// numbers are unique only within a device, so both are compared. With lstat, a link to the file
// does not count.
bool IsFileAt(FileHandle file, const std::string& path) {
    const int fd = Descriptor(file);
    struct stat open {}, named {};
    if (fd < 0 || fstat(fd, &open) != 0 || lstat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // EEXIST also arises when a file has that name, hence the second check. Missing parent folders
    // are not created.
    return errno == EEXIST && FolderExists(path);
}

bool FolderIsWritable(const std::string& path) {
    // Creating an entry in a folder takes search permission as well as write permission.
    return FolderExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string ErrorText(int err) {
    char buffer[256];
    return std::string(strerror_r(err, buffer, sizeof buffer));  // the GNU form returns the text
}

std::string ProgramFolder() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    // readlink adds no terminating zero, so the length must come from n.
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return WithSlash(home);
    passwd pw;
    passwd* result = nullptr;
    char buffer[4096];
    // The strings in pw point into buffer, so the folder is copied out before returning.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return WithSlash(result->pw_dir);
    return "/";
}

}  // namespace platform::files
