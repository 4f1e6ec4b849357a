#include "mainwindow/DownloadsFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/Files.h"

namespace mainwindow {

namespace files = platform::files;

namespace {

const char* const FolderName = "Descargas/";

bool Usable(const std::string& folder) { return files::FolderExists(folder) && files::FolderIsWritable(folder); }

bool Make(const std::string& folder, int* error) {
    if (Usable(folder)) return true;
    errno = 0;
    if (files::CreateFolder(folder) && files::FolderIsWritable(folder)) return true;
    *error = errno;
    return false;
}

// A program in a system folder was installed there: even root, who owns
// and can write /usr/bin, must not save into it.
bool InSystemFolder(const std::string& folder) {
    for (const char* system : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/opt/", "/snap/"}) {
        if (folder.rfind(system, 0) == 0) return true;
    }
    return false;
}

bool OwnedAndWritable(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           files::FolderIsWritable(folder);
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs: "$HOME/..." or an
// absolute path, in double quotes; empty when it is absent or malformed.
std::string DownloadDirLine(const std::string& line, const std::string& home) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (line.rfind(key, 0) != 0) return {};
    const std::size_t end = line.find('"', key.size());
    if (end == std::string::npos) return {};
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) {
        const std::string rest = value.substr(5);
        if (!rest.empty() && rest[0] != '/') return {};
        value = home.substr(0, home.size() - 1) + rest;
    }
    if (value.empty() || value[0] != '/') return {};
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // The desktop names the home folder itself when downloads have no folder
    // of their own: files are not scattered there.
    if (value + "/" == home) return {};
    return value + "/";
}

}  // namespace

std::string DownloadsFolder::UserFolder(const std::string& homeFolder, const std::string& configFolder) {
    std::string found;
    if (!configFolder.empty()) {
        std::ifstream in(configFolder + "user-dirs.dirs");
        for (std::string line; std::getline(in, line);) {
            if (std::string value = DownloadDirLine(line, homeFolder); !value.empty()) found = value;
        }
    }
    return found.empty() ? homeFolder + FolderName : found;
}

DownloadsFolder::DownloadsFolder(const std::string& programFolder, const std::string& homeFolder,
                                 const std::string& configFolder)
    : besideProgram_(programFolder + FolderName), inHome_(UserFolder(homeFolder, configFolder)) {
    const bool ours = !InSystemFolder(programFolder) && OwnedAndWritable(programFolder);
    const bool canMakeBeside = !files::FolderExists(besideProgram_) &&
                               !files::FileExists(besideProgram_.substr(0, besideProgram_.size() - 1));
    path_ = ours && (Usable(besideProgram_) || canMakeBeside) ? besideProgram_ : inHome_;
}

bool DownloadsFolder::Ensure(std::string* message) {
    int error = 0;
    if (Make(path_, &error)) return true;
    if (path_ != inHome_ && Make(inHome_, &error)) {
        path_ = inHome_;
        return true;
    }
    if (message) {
        *message = "No se puede crear la carpeta de descargas " + path_;
        if (error != 0) *message += ": " + files::ErrorText(error);
        *message += ".";
    }
    return false;
}

}  // namespace mainwindow
