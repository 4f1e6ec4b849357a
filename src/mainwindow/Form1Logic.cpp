#include "mainwindow/Form1Logic.h"

#include <cmath>
#include <cstdlib>

#include "mainwindow/DownloadKey.h"
#include "mainwindow/ListRefresh.h"

namespace mainwindow {

Form1Logic::Form1Logic(ListRows& list, Form1Services& ui, DownloadsFolder folder, DownloadFactory makeDownload)
    : list_(list), ui_(ui), folder_(std::move(folder)), makeDownload_(std::move(makeDownload)) {}

std::int16_t Form1Logic::ConnectionCount(const std::string& text) {
    const double number = std::strtod(text.c_str(), nullptr);
    if (!(number >= 1)) return 1;
    if (number >= 10) return 10;
    return static_cast<std::int16_t>(std::nearbyint(number));  // halves to the even neighbour
}

void Form1Logic::StartDownload(const std::string& url, const std::string& connections) {
    if (url.empty()) {  // exactly empty: blanks are a URL for the engine to judge
        ui_.ShowMessage(EmptyUrlMessage);
        return;
    }
    // The folder comes first, so that a download with nowhere to go leaves no row.
    std::string problem;
    if (!folder_.Ensure(&problem)) {
        ui_.ShowMessage(problem);
        return;
    }
    std::unique_ptr<DownloadEntry> download = makeDownload_();
    download->SetNumOfConnections(ConnectionCount(connections));
    const std::string key = CreateRandomKey([this](const std::string& k) { return usedKeys_.count(k) != 0; });
    usedKeys_.insert(key);

    const int picture = ui_.AddRowPicture(key);
    const int row = list_.AddRow(key);
    list_.SetSubItemText(row, ColProgress, "0");
    list_.SetSubItemText(row, ColURL, url);
    list_.Select(row);
    list_.SetSmallIcon(row, picture);

    download->Download(url, folder_.Path());
    downloads_.Add(key, std::move(download));
    ui_.SetTimerInterval(RefreshInterval);
}

void Form1Logic::Timer1_Timer() {
    RefreshDownloadList(list_, downloads_, ui_, [this](int row) { VerificState(row); });
}

DownloadEntry* Form1Logic::DownloadOfRow(int row, int* downloadRow) const {
    if (downloadRow) *downloadRow = 0;
    if (row < 1 || row > list_.Count()) return nullptr;
    while (row > 1 && list_.Key(row).empty()) --row;
    if (downloadRow) *downloadRow = row;
    return downloads_.Find(list_.Key(row));
}

void Form1Logic::VerificState(int row) {
    if (const DownloadEntry* d = DownloadOfRow(row)) {
        ToolbarButton& pause = toolbar_.Button(CmdPauseResume);
        ToolbarButton& cancel = toolbar_.Button(CmdCancel);
        ToolbarButton& open = toolbar_.Button(CmdOpenFile);
        auto showPause = [&](bool enabled) {
            pause.enabled = enabled;
            pause.image = PauseImage;
            pause.caption = PauseCaption;
        };
        switch (d->State()) {
        case StateStopped:
        case StateCancelled:
        case StateError:
            showPause(false);
            cancel.enabled = false;
            open.enabled = false;
            break;
        case StateConnected:
        case StateDownloading:
            // A download that was never split restarts nothing when resumed,
            // so it is not offered a pause it could not come back from.
            showPause(d->AceptBytesRange());
            cancel.enabled = true;
            open.enabled = false;
            break;
        case StateComplete:
            showPause(false);
            cancel.enabled = false;
            open.enabled = true;
            break;
        case StatePaused:
            pause.enabled = true;
            pause.image = ResumeImage;
            pause.caption = ResumeCaption;
            cancel.enabled = true;
            open.enabled = false;
            break;
        default:  // connecting: left as it is
            break;
        }
    }
    ui_.DoEvents();
    ui_.ShowToolbar(toolbar_);
}

void Form1Logic::Toolbar1_ButtonClick(int position) {
    int downloadRow = 0;
    DownloadEntry* selected = DownloadOfRow(list_.SelectedRow(), &downloadRow);
    switch (position) {
    case CmdPauseResume: {
        if (!selected) return;
        ToolbarButton& pause = toolbar_.Button(CmdPauseResume);
        if (pause.image == PauseImage) {
            selected->Pause();
            pause.caption = ResumeCaption;
            pause.image = ResumeImage;
        } else {
            selected->ResumeDownLoad();
            pause.caption = PauseCaption;
            pause.image = PauseImage;
            ui_.SetTimerInterval(RefreshInterval);
        }
        break;
    }
    case CmdCancel:
        if (!selected) return;
        selected->Cancel();
        toolbar_.Button(CmdPauseResume) = {PauseCaption, PauseImage, false};
        toolbar_.Button(CmdCancel).enabled = false;
        toolbar_.Button(CmdOpenFile).enabled = false;
        break;
    case CmdOpenFile:
        if (downloadRow == 0) return;
        ui_.OpenWithShell(folder_.Path() + list_.Text(downloadRow));
        break;
    case CmdOpenFolder:
        ui_.OpenWithShell(folder_.Path());
        break;
    case CmdClear:
        ClearFinished();
        break;
    default:
        break;
    }
    ui_.DoEvents();
    ui_.ShowToolbar(toolbar_);
    Timer1_Timer();
}

void Form1Logic::ClearFinished() {
    for (int row = list_.Count(); row >= 1; --row) {
        const std::string key = list_.Key(row);
        if (key.empty()) continue;
        const DownloadEntry* d = downloads_.Find(key);
        if (!d) continue;
        const int s = d->State();
        if (s != StateComplete && s != StateCancelled && s != StateError) continue;
        while (row + 1 <= list_.Count() && list_.Key(row + 1).empty()) list_.RemoveRow(row + 1);
        ui_.ReleasingDownload(key);
        downloads_.Remove(key);
        list_.RemoveRow(row);
    }
    if (list_.Count() == 0) toolbar_.Button(CmdOpenFile).enabled = false;
}

}  // namespace mainwindow
