// The main window's own logic, apart from its widgets: starting downloads,
// the refresh tick, the toolbar commands and the toolbar's state. The window
// forwards its events here and provides the services the logic asks for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "mainwindow/DownloadEntry.h"
#include "mainwindow/Downloads.h"
#include "mainwindow/DownloadsFolder.h"
#include "mainwindow/Form1Services.h"
#include "mainwindow/ListRows.h"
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

    void Timer1_Timer();                     // one refresh of the list
    void VerificState(int row);              // toolbar buttons 1 to 3 from the row's download
    void Toolbar1_ButtonClick(int position);  // 1-based button position

    const Downloads& GetDownloads() const { return downloads_; }
    const ToolbarModel& Toolbar() const { return toolbar_; }
    const std::string& DownloadsFolderPath() const { return folder_.Path(); }

    // The download of a row: a connection row's is its download row's.
    // downloadRow (when given) receives that row, 0 when there is none.
    DownloadEntry* DownloadOfRow(int row, int* downloadRow = nullptr) const;

    // The leading decimal number of the connection-count text, rounded, kept within 1 to 10.
    static std::int16_t ConnectionCount(const std::string& text);

private:
    void ClearFinished();

    ListRows& list_;
    Form1Services& ui_;
    DownloadsFolder folder_;
    DownloadFactory makeDownload_;
    Downloads downloads_;
    ToolbarModel toolbar_;
    // Every key ever drawn: a cleared download's picture keeps its key in the image list.
    std::unordered_set<std::string> usedKeys_;
};

}  // namespace mainwindow
