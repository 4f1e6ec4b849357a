#include "mainwindow/DownloadsFolder.h"

#include <cerrno>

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

}  // namespace

DownloadsFolder::DownloadsFolder(const std::string& programFolder, const std::string& homeFolder)
    : besideProgram_(programFolder + FolderName), inHome_(homeFolder + FolderName) {
    const bool canMakeBeside = !files::FolderExists(besideProgram_) && !files::FileExists(besideProgram_.substr(0, besideProgram_.size() - 1)) &&
                               files::FolderIsWritable(programFolder);
    path_ = (Usable(besideProgram_) || canMakeBeside) ? besideProgram_ : inHome_;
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
