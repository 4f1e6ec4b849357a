// The downloads folder. A program run from a folder of its user's own (a
// build tree, an unpacked copy) saves into "Descargas" beside itself; an
// installed one (a system folder, or one its user cannot write) saves into
// the user's download folder as the desktop names it, else ~/Descargas, so
// that nothing is left in a folder the package manager owns.
#pragma once

#include <string>

namespace mainwindow {

class DownloadsFolder {
public:
    // The folders end in "/". configFolder holds the desktop's user-dirs.dirs
    // (empty: no desktop names, so ~/Descargas).
    DownloadsFolder(const std::string& programFolder, const std::string& homeFolder,
                    const std::string& configFolder = {});

    // Where the files go (ending in "/"); it need not exist before the first download.
    const std::string& Path() const { return path_; }

    // Creates the folder when missing, falling back to the user's.
    // False with a message for the user when there is nowhere to save.
    bool Ensure(std::string* message);

    // The user's download folder named in configFolder's user-dirs.dirs
    // (XDG_DOWNLOAD_DIR), else homeFolder's "Descargas/".
    static std::string UserFolder(const std::string& homeFolder, const std::string& configFolder);

private:
    std::string besideProgram_;
    std::string inHome_;
    std::string path_;
};

}  // namespace mainwindow
