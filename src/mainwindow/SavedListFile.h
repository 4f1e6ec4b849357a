// Where the window keeps its list of downloads between runs, and the reading
// and writing of it: "downloads" in the user's state folder
// ($XDG_STATE_HOME/parvelio/, else ~/.local/state/parvelio/), written
// atomically, in a folder only the user can enter (what the user downloads
// is nobody else's business).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mainwindow/SavedList.h"

namespace mainwindow {

// The folder, ending in "/", from the values of XDG_STATE_HOME and HOME (either
// may be null); a relative XDG_STATE_HOME is ignored, as the desktop's rules
// say. Empty when neither gives a place.
std::string StateFolderFor(const char* xdgStateHome, const char* home);
// The same from this process's environment.
std::string UserStateFolder();

// What a window is told when another one already keeps the list.
inline const std::string AnotherWindowRemembersText =
    "Otra ventana de Parvelio ya guarda la lista de descargas: esta no recordará las suyas.";

class SavedListFile {
public:
    static constexpr const char* FileName = "downloads";
    // A list that cannot be read is renamed to this, so that nothing in it is
    // lost by the next save.
    static constexpr const char* DamagedName = "downloads.damaged";

    static constexpr const char* LockName = "lock";

    explicit SavedListFile(std::string folder) : folder_(std::move(folder)) {}
    ~SavedListFile();
    SavedListFile(const SavedListFile&) = delete;
    SavedListFile& operator=(const SavedListFile&) = delete;

    // Takes the list for this process (a lock held until it goes), so that
    // two windows never write over each other's list; false when another
    // process holds it or the folder cannot be made.
    bool Lock();

    const std::string& Folder() const { return folder_; }

    // The downloads saved; none when there is no list yet. A damaged list is
    // kept aside and *problem tells so; damaged blocks are left out.
    std::vector<SavedDownload> Load(std::string* problem = nullptr);
    // Writes the list atomically (the folder is made first); false, with the
    // reason in *problem, when it cannot be written.
    bool Save(const std::vector<SavedDownload>& downloads, std::string* problem = nullptr);

    // What the window remembers of itself ("window" beside the list): the
    // text as last written, empty when there is none; written atomically.
    static constexpr const char* SettingsName = "window";
    std::string LoadSettings() const;
    bool SaveSettings(const std::string& text) const;

private:
    std::string folder_;
    int lock_ = -1;
};

}  // namespace mainwindow
