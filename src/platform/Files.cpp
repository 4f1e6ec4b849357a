#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<FileHandle, int> descriptors;
    FileHandle next = 1;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

int Descriptor(FileHandle file) {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.descriptors.find(file);
    return it == t.descriptors.end() ? -1 : it->second;
}

void SetError(int* error, int value) {
    if (error) *error = value;
}

bool IsMode(const std::string& path, mode_t type) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

int DescriptorOf(FileHandle file) { return Descriptor(file); }

FileHandle CreateNew(const std::string& path, int* error) {
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, errno);
        return 0;
    }
    // Nobody else may write the download while we hold it. Should someone have
    // opened and locked the new file already, it is theirs now: leave it alone.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        int err = errno;
        close(fd);
        SetError(error, err);
        return 0;
    }
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    FileHandle handle = t.next;
    while (handle <= 0 || t.descriptors.count(handle)) handle = handle >= INT_MAX || handle <= 0 ? 1 : handle + 1;
    t.next = handle >= INT_MAX ? 1 : handle + 1;
    t.descriptors.emplace(handle, fd);
    return handle;
}

bool WriteAt(FileHandle file, const void* data, std::size_t length, std::int64_t offset, int* error) {
    int fd = Descriptor(file);
    if (fd < 0) {
        SetError(error, EBADF);
        return false;
    }
    if (offset < 0) {
        SetError(error, EINVAL);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, errno);
            return false;
        }
        if (n == 0) {  // no progress: treat as a full disk rather than spin
            SetError(error, ENOSPC);
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool Close(FileHandle file) {
    int fd;
    {
        auto& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.descriptors.find(file);
        if (it == t.descriptors.end()) return false;
        fd = it->second;
        t.descriptors.erase(it);
    }
    close(fd);  // releases the lock too
    return true;
}

bool IsOpen(FileHandle file) { return Descriptor(file) >= 0; }

bool FileExists(const std::string& path) { return IsMode(path, S_IFREG); }

bool FolderExists(const std::string& path) { return IsMode(path, S_IFDIR); }

bool DeleteFile(const std::string& path) { return FileExists(path) && unlink(path.c_str()) == 0; }

bool IsFileAt(FileHandle file, const std::string& path) {
    const int fd = Descriptor(file);
    struct stat open {}, named {};
    if (fd < 0 || fstat(fd, &open) != 0 || lstat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && FolderExists(path);
}

bool FolderIsWritable(const std::string& path) {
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
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return WithSlash(home);
    passwd pw;
    passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return WithSlash(result->pw_dir);
    return "/";
}

}  // namespace platform::files
