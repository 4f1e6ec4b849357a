#include "mainwindow/Form1Logic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/FileNames.h"
#include "mainwindow/DownloadKey.h"
#include "mainwindow/FailureText.h"
#include "mainwindow/ListRefresh.h"
#include "mainwindow/ShownUrl.h"

namespace mainwindow {

Form1Logic::Form1Logic(ListRows& list, Form1Services& ui, DownloadsFolder folder, DownloadFactory makeDownload)
    : list_(list),
      ui_(ui),
      folder_(std::move(folder)),
      makeDownload_(std::move(makeDownload)),
      clock_([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {}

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
    Start(AddRequest{url, {}, {}}, connections);
}

int Form1Logic::AddDownloads(const std::vector<AddRequest>& requests, const std::string& connections) {
    int started = 0;
    for (const AddRequest& request : requests)
        if (!request.url.empty() && Start(request, connections)) ++started;
    return started;
}

bool Form1Logic::Start(const AddRequest& request, const std::string& connections) {
    const std::string& url = request.url;
    // The folder comes first, so that a download with nowhere to go leaves no row.
    std::string problem;
    if (!folder_.Ensure(&problem)) {
        ui_.ShowMessage(problem);
        return false;
    }
    std::unique_ptr<DownloadEntry> download = makeDownload_();
    download->SetNumOfConnections(ConnectionCount(connections));
    // A name given is numbered as the URL's would be when a file has it (the
    // browser's name for a file downloaded twice).
    const std::string plain = PlainFileName(request.fileName);
    const std::string name = plain.empty() ? plain : engine::GetUniqueFileName(plain, folder_.Path());
    std::vector<std::string> headers = SoundHeaders(request.headers);
    if (!headers.empty() || !name.empty()) download->SetRequest(headers, name);
    const std::string key = CreateRandomKey([this](const std::string& k) { return usedKeys_.count(k) != 0; });
    const int row = AddDownloadRow(key, url);
    list_.SetSubItemText(row, ColProgress, "0");
    list_.Select(row);

    download->Download(url, folder_.Path());
    downloads_.Add(key, std::move(download));
    ui_.SetTimerInterval(RefreshInterval);
    return true;
}

int Form1Logic::AddDownloadRow(const std::string& key, const std::string& url) {
    usedKeys_.insert(key);
    askedUrls_[key] = url;
    const int picture = ui_.AddRowPicture(key);
    const int row = list_.AddRow(key);
    list_.SetSubItemText(row, ColURL, ShownUrl(url));
    list_.SetSmallIcon(row, picture);
    return row;
}

void Form1Logic::Timer1_Timer() {
    meters_.now = clock_();
    RefreshDownloadList(list_, downloads_, ui_, [this](int row) { VerificState(row); }, &meters_);
    FollowSelectedState();
    ShowSelectedStatus();
}

// The selected download changed state since the toolbar was set from it
// (it connected, began, failed, was paused elsewhere): set it again, so the
// buttons always say what a press would do to that download.
void Form1Logic::FollowSelectedState() {
    int row = 0;
    const DownloadEntry* d = DownloadOfRow(list_.SelectedRow(), &row);
    if (!d) return;
    if (list_.Key(row) == followedKey_ && d->State() == followedState_) return;
    VerificState(list_.SelectedRow());
}

void Form1Logic::SelectionChanged() {
    const int row = list_.SelectedRow();
    if (DownloadOfRow(row)) {
        VerificState(row);
    } else {
        // Nothing selected: buttons 1 to 3 would do nothing, so they say so.
        toolbar_.Button(CmdPauseResume) = {PauseCaption, PauseImage, false};
        toolbar_.Button(CmdCancel).enabled = false;
        toolbar_.Button(CmdOpenFile).enabled = false;
        followedKey_.clear();
        followedState_ = -1;
        ui_.DoEvents();
        ui_.ShowToolbar(toolbar_);
    }
    ShowSelectedStatus();
}

void Form1Logic::EnsureToolbarFollows() {
    int row = 0;
    const DownloadEntry* d = DownloadOfRow(list_.SelectedRow(), &row);
    const std::string key = d ? list_.Key(row) : std::string();
    const int state = d ? d->State() : -1;
    if (key != followedKey_ || state != followedState_) SelectionChanged();
}

std::string Form1Logic::FailureOfRow(int row) const {
    const DownloadEntry* d = DownloadOfRow(row);
    if (!d || d->State() != StateError) return {};
    return FailureText(d->LastErrorNumber(), d->LastErrorDescription(), d->URL());
}

std::string Form1Logic::WorkingStatusText() const {
    int working = 0;
    for (std::size_t i = 0; i < downloads_.Count(); ++i) {
        const int s = downloads_.At(i).State();
        if (s == StateConnecting || s == StateConnected || s == StateDownloading) ++working;
    }
    return working > 0 ? WorkingDownloadsText(working) : "Listo";
}

// While a failed download is selected the status bar tells why; otherwise it
// shows what the refresh shows.
void Form1Logic::ShowSelectedStatus() {
    const std::string failure = FailureOfRow(list_.SelectedRow());
    if (!failure.empty()) {
        ui_.SetStatusText(failure);
        showingFailure_ = true;
    } else if (showingFailure_) {
        ui_.SetStatusText(WorkingStatusText());
        showingFailure_ = false;
    }
}

DownloadEntry* Form1Logic::DownloadOfRow(int row, int* downloadRow) const {
    if (downloadRow) *downloadRow = 0;
    if (row < 1 || row > list_.Count()) return nullptr;
    while (row > 1 && list_.Key(row).empty()) --row;
    if (downloadRow) *downloadRow = row;
    return downloads_.Find(list_.Key(row));
}

void Form1Logic::VerificState(int row) {
    int downloadRow = 0;
    if (const DownloadEntry* d = DownloadOfRow(row, &downloadRow)) {
        followedKey_ = list_.Key(downloadRow);
        followedState_ = d->State();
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
        case StateConnecting:
            // Nothing to pause yet, but a server that never answers must not
            // hold the download: it can be cancelled.
            showPause(false);
            cancel.enabled = true;
            open.enabled = false;
            break;
        default:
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
        askedUrls_.erase(key);
        list_.RemoveRow(row);
    }
    if (list_.Count() == 0) toolbar_.Button(CmdOpenFile).enabled = false;
}

}  // namespace mainwindow
