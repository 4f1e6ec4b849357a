// The main window's own logic, apart from its widgets: starting downloads,
// the refresh tick, the toolbar commands and the toolbar's state. The window
// forwards its events here and provides the services the logic asks for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mainwindow/AddRequest.h"
#include "mainwindow/DownloadEntry.h"
#include "mainwindow/Downloads.h"
#include "mainwindow/DownloadsFolder.h"
#include "mainwindow/Form1Services.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/ListRows.h"
#include "mainwindow/SavedList.h"
#include "mainwindow/SpeedMeter.h"
#include "mainwindow/ToolbarModel.h"

namespace mainwindow {

inline constexpr int RefreshInterval = 1000;
inline const std::string EmptyUrlMessage = "Inserte una Url.";

// Toolbar button positions.
enum ToolbarCommand : int {
    CmdPauseResume = 1,
    CmdCancel = 2,
    CmdOpenFile = 3,
    CmdOpenFolder = 4,
    CmdClear = 5,
};

class Form1Logic {
public:
    using DownloadFactory = std::function<std::unique_ptr<DownloadEntry>()>;

    Form1Logic(ListRows& list, Form1Services& ui, DownloadsFolder folder, DownloadFactory makeDownload);

    // "Descargar" pressed or a URL picked: url is the URL box's text,
    // connections the connection-count box's.
    void StartDownload(const std::string& url, const std::string& connections);
    // Downloads asked for from outside the URL box, in the order given, each
    // with the connection count given; requests without a URL are skipped.
    // Returns how many started.
    int AddDownloads(const std::vector<AddRequest>& requests, const std::string& connections);

    // How many downloads run at once (1 to 10; 0, the start, for no limit):
    // those added beyond it wait in the list as "En cola" and begin in the
    // order they were added as others end, pause or fail.
    void SetSimultaneous(int count);
    int Simultaneous() const { return simultaneous_; }

    void Timer1_Timer();                     // one refresh of the list
    void VerificState(int row);              // toolbar buttons 1 to 3 from the row's download
    void Toolbar1_ButtonClick(int position);  // 1-based button position

    // The selected row changed, whichever way: the toolbar and the status bar
    // follow it (VerificState for a row; buttons 1 to 3 idle for none).
    void SelectionChanged();
    // The list's context menu for the selected row (a right press selects the
    // row under the pointer): the toolbar's commands as enabled as their
    // buttons, "Copiar URL" and "Abrir carpeta".
    std::vector<MenuItem> ContextMenu();
    void RunListCommand(ListCommand command);
    // Delete takes the row out of the list ("Quitar de la lista"), Space
    // pauses or resumes, Enter opens a complete file, each only when its
    // command would; returns whether the key was taken.
    bool KeyOnList(ListKey key);

    // Why the row's download failed ("Error: ..."); empty unless it failed.
    std::string FailureOfRow(int row) const;

    // What the list holds, as it is kept between runs, in the list's order:
    // complete, failed and unfinished downloads (cancelled ones are gone).
    std::vector<SavedDownload> SavedDownloads() const;
    // Brings back the downloads of an earlier run as rows: complete ones
    // whose file is still there, failed ones with their reason, unfinished
    // ones paused from their control files ("Reanudar" continues them). A
    // file removed meanwhile makes its row "Error" with the reason.
    void RestoreDownloads(const std::vector<SavedDownload>& saved);
    // Pauses what runs and closes every file, so the program can end without
    // losing a byte; SavedDownloads then tells how to go on.
    void PauseAllForClosing();
    // The downloads that closing now would send back to byte zero: running,
    // from a server that gives no ranges. Their names (the URL before one).
    std::vector<std::string> LostOnClosing() const;

    // The steady clock the speeds are measured with, in seconds.
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }

    const Downloads& GetDownloads() const { return downloads_; }
    const ToolbarModel& Toolbar() const { return toolbar_; }
    const std::string& DownloadsFolderPath() const { return folder_.Path(); }

    // The download of a row: a connection row's is its download row's.
    // downloadRow (when given) receives that row, 0 when there is none.
    DownloadEntry* DownloadOfRow(int row, int* downloadRow = nullptr) const;

    // The leading decimal number of the connection-count text, rounded, kept within 1 to 10.
    static std::int16_t ConnectionCount(const std::string& text);

private:
    // The start of one download whose URL is not empty.
    bool Start(const AddRequest& request, const std::string& connections);
    // A URL already in the list: a paused or failed row of it that can go on
    // continues into its own file; one running or complete is fetched again
    // only when the user says so. Another address of the file of a paused or
    // failed row continues that row from the new address. True when the
    // request is dealt with.
    bool TakeUpExisting(const AddRequest& request);
    // The download row of the URL asked for; 0 for none.
    int RowOfUrl(const std::string& url) const;
    // The paused or failed row with bytes kept whose file is the one the
    // request would write (the name it gives, in the downloads folder); 0
    // for none. Which file that is decides it, as the engine's refreshed
    // links do; the engine then checks the new answer against the record.
    int RowOfFile(const AddRequest& request) const;
    // That row goes on from the request's address; false when it cannot.
    bool ContinueFromNewUrl(int row, const AddRequest& request);
    int RowOfKey(const std::string& key) const;
    void ShowRow(int row);
    void ClearFinished();
    // Begins waiting downloads, oldest first, while fewer than the limit run.
    void StartQueued();
    // "Quitar de la lista" on the selected row.
    void RemoveSelected();
    // The download row at row, its connection rows and its download go.
    void RemoveDownloadRow(int row);
    // A new row for a download, its picture drawn; returns its row.
    int AddDownloadRow(const std::string& key, const std::string& url);
    void ShowRestoredRow(int row, const std::string& key, const DownloadEntry& d);
    void FollowSelectedState();
    // The toolbar set from the selected row now, should the list's notice of
    // a new selection still be on its way.
    void EnsureToolbarFollows();
    void ShowSelectedStatus();
    std::string WorkingStatusText() const;

    ListRows& list_;
    Form1Services& ui_;
    DownloadsFolder folder_;
    DownloadFactory makeDownload_;
    Downloads downloads_;
    ToolbarModel toolbar_;
    // Every key ever drawn: a cleared download's picture keeps its key in the image list.
    std::unordered_set<std::string> usedKeys_;
    SpeedMeters meters_;
    // The URL each download was asked for, by key (the row shows it masked,
    // the engine the one it reached).
    std::unordered_map<std::string, std::string> askedUrls_;
    std::function<double()> clock_;
    // What the toolbar was last set from: the download's key and its state.
    std::string followedKey_;
    int followedState_ = -1;
    bool showingFailure_ = false;
    int simultaneous_ = 0;  // the status bar holds a failure's text
};

}  // namespace mainwindow
