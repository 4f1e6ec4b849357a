// The downloads folder: "Descargas" beside the program when it can be made
// and written there, otherwise "Descargas" in the user's home folder, so that
// a program installed in a read-only system folder still has somewhere to save.
#pragma once

#include <string>

namespace mainwindow {

class DownloadsFolder {
public:
    // Both folders end in "/".
    DownloadsFolder(const std::string& programFolder, const std::string& homeFolder);

    // Where the files go (ending in "/"); it need not exist before the first download.
    const std::string& Path() const { return path_; }

    // Creates the folder when missing, falling back to the home folder's.
    // False with a message for the user when there is nowhere to save.
    bool Ensure(std::string* message);

private:
    std::string besideProgram_;
    std::string inHome_;
    std::string path_;
};

}  // namespace mainwindow
