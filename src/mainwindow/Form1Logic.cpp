#include "mainwindow/Form1Logic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/Url.h"
#include "mainwindow/DownloadKey.h"
#include "mainwindow/FailureText.h"
#include "mainwindow/RestoredEntry.h"
#include "mainwindow/ShownUrl.h"
#include "platform/Files.h"
#include "texts/TextFormats.h"
#include "mainwindow/ListRefresh.h"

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
    // The folder comes first, so that a download with nowhere to go leaves no row.
    std::string problem;
    if (!folder_.Ensure(&problem)) {
        ui_.ShowMessage(problem);
        return;
    }
    std::unique_ptr<DownloadEntry> download = makeDownload_();
    download->SetNumOfConnections(ConnectionCount(connections));
    const std::string key = CreateRandomKey([this](const std::string& k) { return usedKeys_.count(k) != 0; });
    const int row = AddDownloadRow(key, url);
    list_.SetSubItemText(row, ColProgress, "0");
    list_.Select(row);

    download->Download(url, folder_.Path());
    downloads_.Add(key, std::move(download));
    ui_.SetTimerInterval(RefreshInterval);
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

std::vector<SavedDownload> Form1Logic::SavedDownloads() const {
    std::vector<SavedDownload> saved;
    for (int row = 1; row <= list_.Count(); ++row) {
        const std::string key = list_.Key(row);
        const DownloadEntry* d = key.empty() ? nullptr : downloads_.Find(key);
        if (!d) continue;
        SavedDownload s;
        const int state = d->State();
        if (state == StateCancelled) continue;
        s.state = state == StateComplete ? SavedState::Complete
                  : state == StateError  ? SavedState::Failed
                                         : SavedState::Unfinished;
        const auto asked = askedUrls_.find(key);
        // Never a password on disk: the list keeps the URL as it is shown.
        s.url = engine::MaskPassword(asked != askedUrls_.end() ? asked->second : d->URL());
        s.folder = d->Destination().empty() ? folder_.Path() : d->Destination();
        s.name = d->FileName();
        s.connections = std::clamp<int>(d->NumOfConnections(), 1, 10);
        const std::optional<std::int64_t> total = ParseDecimalSize(d->FileSize());
        s.size = total && *total > 0 ? *total : (state == StateComplete ? d->BitsDownload() : 0);
        if (state == StateError) {
            const std::string failure = FailureText(d->LastErrorNumber(), d->LastErrorDescription(), d->URL());
            s.reason = failure.rfind("Error: ", 0) == 0 ? failure.substr(7) : failure;
        }
        saved.push_back(std::move(s));
    }
    return saved;
}

void Form1Logic::RestoreDownloads(const std::vector<SavedDownload>& saved) {
    for (const SavedDownload& s : saved) {
        const std::string key = CreateRandomKey([this](const std::string& k) { return usedKeys_.count(k) != 0; });
        const auto connections = static_cast<std::int16_t>(std::clamp(s.connections, 1, 10));
        std::unique_ptr<DownloadEntry> d;
        if (s.state == SavedState::Unfinished) {
            d = makeDownload_();
            d->SetNumOfConnections(connections);
            // Its password was never kept, so it goes on without credentials;
            // a server that wants them says so in the row's reason.
            d->OpenSaved(engine::UrlWithoutUserInfo(s.url), s.folder, s.name);  // a failure: "Error" with the reason
        } else {
            RestoredEntry::Figures f{StateComplete, s.url, s.folder, s.name, connections, s.size, s.reason};
            if (s.state == SavedState::Failed) {
                f.state = StateError;
            } else if (!platform::files::FileExists(s.folder + s.name)) {
                f.state = StateError;
                f.reason = "The file is no longer there: " + s.folder + s.name;
            }
            d = std::make_unique<RestoredEntry>(std::move(f));
        }
        const int row = AddDownloadRow(key, s.url);
        ShowRestoredRow(row, key, *d);
        downloads_.Add(key, std::move(d));
    }
}

// The row as the refresh would have left it, without a completion's beep.
void Form1Logic::ShowRestoredRow(int row, const std::string& key, const DownloadEntry& d) {
    const int state = d.State();
    const std::string path = d.Destination() + d.FileName();
    if (!d.FileName().empty()) {
        list_.SetText(row, d.FileName());
        list_.SetSubItemText(row, ColType, ui_.FileTypeName(path));
        ui_.ReplaceRowPicture(key, path);
    }
    list_.SetSubItemText(row, ColState, StateWord(state));
    list_.SetShownState(row, state);
    if (state == StateError) return;  // no bar, no figures
    list_.SetSubItemText(row, ColProgress, std::to_string(state == StateComplete ? 100 : d.Percentage()));
    const std::optional<std::int64_t> total = ParseDecimalSize(d.FileSize());
    std::string size = GetFormatSizeFile(d.BitsDownload());
    if (total && *total > 0 && state != StateComplete) size += " de " + GetFormatSizeFile(*total);
    if (state == StateComplete && total && *total > 0) size = GetFormatSizeFile(*total) + " de " + GetFormatSizeFile(*total);
    list_.SetSubItemText(row, ColSize, size);
    if (state == StateComplete) list_.SetStateAndIndent(row, 0, CompleteMark);
    else if (d.AceptBytesRange()) list_.SetStateAndIndent(row, 0, ExpandMark);
}

void Form1Logic::PauseAllForClosing() {
    for (std::size_t i = 0; i < downloads_.Count(); ++i) {
        DownloadEntry& d = downloads_.At(i);
        const int s = d.State();
        if (s == StateConnecting || s == StateConnected || s == StateDownloading) d.Pause();
        d.CloseFile();
    }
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

std::vector<MenuItem> Form1Logic::ContextMenu() {
    EnsureToolbarFollows();
    const bool onRow = DownloadOfRow(list_.SelectedRow()) != nullptr;
    auto button = [this](int position, ListCommand command) {
        const ToolbarButton& b = toolbar_.Button(position);
        return MenuItem{MenuCaption(b.caption), command, b.enabled};
    };
    return {
        button(CmdPauseResume, ListCommand::PauseResume),
        button(CmdCancel, ListCommand::Cancel),
        button(CmdOpenFile, ListCommand::Open),
        {},
        {"Copiar URL", ListCommand::CopyUrl, onRow},
        {"Abrir carpeta", ListCommand::OpenFolder, onRow},
        {},
        button(CmdClear, ListCommand::Clear),
    };
}

void Form1Logic::RunListCommand(ListCommand command) {
    EnsureToolbarFollows();
    int row = 0;
    const DownloadEntry* d = DownloadOfRow(list_.SelectedRow(), &row);
    auto press = [this](int position) {
        if (toolbar_.Button(position).enabled) Toolbar1_ButtonClick(position);
    };
    switch (command) {
    case ListCommand::PauseResume: press(CmdPauseResume); break;
    case ListCommand::Cancel: press(CmdCancel); break;
    case ListCommand::Open: press(CmdOpenFile); break;
    case ListCommand::Clear: press(CmdClear); break;
    case ListCommand::CopyUrl:
        if (d) {
            const auto asked = askedUrls_.find(list_.Key(row));
            ui_.CopyText(ShownUrl(asked != askedUrls_.end() ? asked->second : d->URL()));
        }
        break;
    case ListCommand::OpenFolder:
        if (d) ui_.OpenWithShell(d->Destination().empty() ? folder_.Path() : d->Destination());
        break;
    case ListCommand::PasteUrls:
        break;  // the window reads its clipboard
    }
}

bool Form1Logic::KeyOnList(ListKey key) {
    switch (key) {
    case ListKey::Delete: RunListCommand(ListCommand::Cancel); return true;
    case ListKey::Space: RunListCommand(ListCommand::PauseResume); return true;
    case ListKey::Enter: RunListCommand(ListCommand::Open); return true;
    default: return false;
    }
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
