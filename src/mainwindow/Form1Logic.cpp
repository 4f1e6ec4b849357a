/*
 * Runs the main window's download list: starting downloads or taking up existing ones, the
 * toolbar, the refresh timer, and the removal of rows. A row's key links it to its entry in the
 * collection and to the URL asked for; a row with an empty key belongs to the nearest keyed row
 * above it. Each timer tick refreshes the list, lets waiting downloads begin, then brings the
 * toolbar and status bar into line with the selection. A question to the user can let other work
 * run, so code that goes on after one finds its rows anew.
 */
#include "mainwindow/Form1Logic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/FileNameChoice.h"
#include "engine/FileNames.h"
#include "mainwindow/DownloadKey.h"
#include "mainwindow/FailureText.h"
#include "engine/Url.h"
#include "mainwindow/ListRefresh.h"
#include "mainwindow/QueuedEntry.h"
#include "mainwindow/RemovalRules.h"
#include "mainwindow/ShownUrl.h"
#include "texts/TextFormats.h"

namespace mainwindow {

Form1Logic::Form1Logic(ListRows& list, Form1Services& ui, DownloadsFolder folder, DownloadFactory makeDownload)
    : list_(list),
      ui_(ui),
      folder_(std::move(folder)),
      makeDownload_(std::move(makeDownload)),
      clock_([] {
          // Seconds from a clock that never runs backwards, so a change of the system time cannot
          // make the span between two ticks negative.
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {}

// Takes the number at the start of the text and holds it between 1 and 10; text without a number
// reads as 0 and gives 1. "2.5" gives 2 and "3.5" gives 4.
std::int16_t Form1Logic::ConnectionCount(const std::string& text) {
    const double number = std::strtod(text.c_str(), nullptr);
    // Written as a negation so that NaN, which strtod returns for "nan", gives 1 as well: a
    // comparison with NaN is false.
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

// Counts the requests that Start accepted, which includes those taken up by a row already in the
// list. Empty URLs are passed over without the message StartDownload shows.
int Form1Logic::AddDownloads(const std::vector<AddRequest>& requests, const std::string& connections) {
    int started = 0;
    for (const AddRequest& request : requests)
        if (!request.url.empty() && Start(request, connections)) ++started;
    return started;
}

bool Form1Logic::Start(const AddRequest& request, const std::string& connections) {
    const std::string& url = request.url;
    if (TakeUpExisting(request)) return true;  // the row of that URL goes on, or the user kept it
    // The folder comes first, so that a download with nowhere to go leaves no row.
    std::string problem;
    // Ensure may switch to the user's own folder, so the new download's name and destination are
    // worked out from Path() only after it.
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
    // RemoveDownloadRow leaves the keys of removed rows in usedKeys_, so a new download is not
    // given one of them again.
    const std::string key = CreateRandomKey([this](const std::string& k) { return usedKeys_.count(k) != 0; });
    const int row = AddDownloadRow(key, url);
    list_.SetSubItemText(row, ColProgress, "0");
    ShowRow(row);

    // With a limit set, the download goes in wrapped as a waiting entry and StartQueued decides
    // whether it begins now. It has to be in the collection first, since StartQueued looks for
    // waiting downloads there. A limit of 0 means none, and the download begins at once.
    if (simultaneous_ > 0) {
        downloads_.Add(key, std::make_unique<QueuedEntry>(std::move(download), url, folder_.Path()));
        StartQueued();
    } else {
        download->Download(url, folder_.Path());
        downloads_.Add(key, std::move(download));
    }
    ui_.SetTimerInterval(RefreshInterval);
    return true;
}

void Form1Logic::ShowRow(int row) {
    list_.Select(row);
    list_.EnsureVisible(row);  // what the toolbar acts on is never out of sight
}

// Rows count from 1, which leaves 0 free to mean that no row has the key.
int Form1Logic::RowOfKey(const std::string& key) const {
    for (int row = 1; row <= list_.Count(); ++row)
        if (list_.Key(row) == key) return row;
    return 0;
}

// A row matches when the URL it was asked for equals this one, either as given or with its
// password masked. Rows whose key has no download are passed over, and the first match from the
// top wins.
int Form1Logic::RowOfUrl(const std::string& url) const {
    const std::string shown = engine::MaskPassword(url);
    for (int row = 1; row <= list_.Count(); ++row) {
        const std::string key = list_.Key(row);
        if (key.empty() || !downloads_.Find(key)) continue;
        const auto asked = askedUrls_.find(key);
        if (asked != askedUrls_.end() && (asked->second == url || asked->second == shown)) return row;
    }
    return 0;
}

// Looks for an unfinished download of the same file under a different URL, so that a fresh link
// can carry it on. Name and folder must both match, and the download must be paused with a partial
// file or failed but able to continue.
int Form1Logic::RowOfFile(const AddRequest& request) const {
    if (!engine::ParseUrl(request.url).ok) return 0;
    engine::RequestOptions options;
    options.outputName = PlainFileName(request.fileName);
    const std::string name = engine::ChooseFileName(request.url, {}, options).name;
    if (name.empty()) return 0;
    for (int row = 1; row <= list_.Count(); ++row) {
        const std::string key = list_.Key(row);
        const DownloadEntry* d = key.empty() ? nullptr : downloads_.Find(key);
        if (!d) continue;
        const int state = d->State();
        const bool kept = (state == StatePaused && d->HasPartialFile()) || (state == StateError && d->CanContinue());
        if (kept && d->FileName() == name && d->Destination() == folder_.Path()) return row;
    }
    return 0;
}

// Hands the new URL and headers to the download already in the row. When the download refuses them
// the row and askedUrls_ are left as they were, and the false makes Start create a new row.
bool Form1Logic::ContinueFromNewUrl(int row, const AddRequest& request) {
    const std::string key = list_.Key(row);
    DownloadEntry* d = downloads_.Find(key);
    if (!d || !d->ContinueWithUrl(request.url, SoundHeaders(request.headers))) return false;
    // From here on RowOfUrl finds this row by the new URL and no longer by the old one.
    askedUrls_[key] = request.url;
    list_.SetSubItemText(row, ColURL, ShownUrl(request.url));
    ShowRow(row);
    ui_.SetTimerInterval(RefreshInterval);
    Timer1_Timer();
    VerificState(list_.SelectedRow());
    return true;
}

// True tells Start to create nothing. A paused or continuable download with the same URL is
// resumed; one that ended with nothing to go on from gives false; in the other states, such as
// complete or under way, the user decides.
bool Form1Logic::TakeUpExisting(const AddRequest& request) {
    const int row = RowOfUrl(request.url);
    if (row == 0) {
        const int same = RowOfFile(request);
        return same != 0 && ContinueFromNewUrl(same, request);
    }
    const std::string key = list_.Key(row);
    // Not null here, because RowOfUrl passes over rows whose key has no download.
    DownloadEntry* d = downloads_.Find(key);
    const int state = d->State();
    if (state == StatePaused || (state == StateError && d->CanContinue())) {
        ShowRow(row);
        d->ResumeDownLoad();
        ui_.SetTimerInterval(RefreshInterval);
        Timer1_Timer();
        VerificState(list_.SelectedRow());
        return true;
    }
    if (state == StateCancelled || state == StateError || state == StateStopped) return false;  // nothing to go on from
    const std::string name = list_.Text(row).empty() ? ShownUrl(request.url) : list_.Text(row);
    // Agreeing to download it again gives false, so that Start goes on and makes a second row for
    // the same URL.
    if (ui_.Confirm(AgainQuestion(name, RowStateWord(state)))) return false;
    const int now = RowOfKey(key);  // the question let other work run
    if (now != 0) ShowRow(now);
    return true;
}

// The row shows the URL as ShownUrl words it, while askedUrls_ keeps it as it was given, for
// RowOfUrl to compare with.
int Form1Logic::AddDownloadRow(const std::string& key, const std::string& url) {
    usedKeys_.insert(key);
    askedUrls_[key] = url;
    const int picture = ui_.AddRowPicture(key);
    const int row = list_.AddRow(key);
    list_.SetSubItemText(row, ColURL, ShownUrl(url));
    list_.SetSmallIcon(row, picture);
    return row;
}

// Raising the limit lets waiting downloads begin at once; lowering it stops none that are already
// under way.
void Form1Logic::SetSimultaneous(int count) {
    simultaneous_ = std::clamp(count, 0, 10);
    StartQueued();
}

// Fills the free places in order of creation: with a limit of 3 and two downloads under way, one
// waiting download begins and the loop ends. When the count is already at the limit or above it,
// none begins.
void Form1Logic::StartQueued() {
    if (simultaneous_ <= 0) return;
    int count = 0;
    for (std::size_t i = 0; i < downloads_.Count(); ++i)
        if (IsUnderWay(downloads_.At(i).State())) ++count;
    bool began = false;
    for (std::size_t i = 0; i < downloads_.Count() && count < simultaneous_; ++i) {
        // A download added while there was no limit is not a QueuedEntry, so the cast gives null.
        // It still takes up a place in the count above while it is under way.
        auto* waiting = dynamic_cast<QueuedEntry*>(&downloads_.At(i));
        if (!waiting || !waiting->Waiting()) continue;
        waiting->Begin();
        ++count;
        began = true;
    }
    if (began) ui_.SetTimerInterval(RefreshInterval);
}

// The toolbar is checked after StartQueued, so that a selected download which has just begun gets
// its buttons in the same tick. The status comes last, so that a failure's text replaces what the
// refresh wrote.
void Form1Logic::Timer1_Timer() {
    meters_.now = clock_();
    RefreshDownloadList(list_, downloads_, ui_, [this](int row) { VerificState(row); }, &meters_);
    StartQueued();  // what ended or paused in this tick makes room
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
        // An empty key with state -1 stands for no download followed. EnsureToolbarFollows works
        // out the same pair when nothing is selected, and so does not set the toolbar again.
        followedKey_.clear();
        followedState_ = -1;
        ui_.DoEvents();
        ui_.ShowToolbar(toolbar_);
    }
    ShowSelectedStatus();
}

// Unlike FollowSelectedState, this also notices that the selection has gone, and then switches the
// buttons off through SelectionChanged.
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

// Of the downloads under way, the longest server wait is the one told.
std::string Form1Logic::WorkingStatusText() const {
    int working = 0;
    std::int64_t serverWait = 0;
    for (std::size_t i = 0; i < downloads_.Count(); ++i) {
        if (IsUnderWay(downloads_.At(i).State())) {
            ++working;
            serverWait = std::max(serverWait, downloads_.At(i).ServerWaitSeconds());
        }
    }
    return working > 0 ? WorkingDownloadsText(working, serverWait) : "Listo";
}

// While a failed download is selected the status bar tells why; otherwise it
// shows what the refresh shows.
void Form1Logic::ShowSelectedStatus() {
    const std::string failure = FailureOfRow(list_.SelectedRow());
    if (!failure.empty()) {
        ui_.SetStatusText(failure);
        showingFailure_ = true;
    } else if (showingFailure_) {
        // The flag makes this happen once, when the failure stops being shown, so that later ticks
        // leave the status bar to the refresh.
        ui_.SetStatusText(WorkingStatusText());
        showingFailure_ = false;
    }
}

// Walks up from a row without a key to the row it belongs to: with keys "A", "" and "" in rows 1
// to 3, row 3 leads to row 1. A row outside the list gives nullptr and sets *downloadRow to 0.
DownloadEntry* Form1Logic::DownloadOfRow(int row, int* downloadRow) const {
    if (downloadRow) *downloadRow = 0;
    if (row < 1 || row > list_.Count()) return nullptr;
    while (row > 1 && list_.Key(row).empty()) --row;
    if (downloadRow) *downloadRow = row;
    return downloads_.Find(list_.Key(row));
}

// Sets the first three buttons by the state of the row's download and notes which download and
// state they were set for. A row without a download leaves the buttons as they are, but the
// toolbar is shown again all the same.
void Form1Logic::VerificState(int row) {
    int downloadRow = 0;
    if (const DownloadEntry* d = DownloadOfRow(row, &downloadRow)) {
        followedKey_ = list_.Key(downloadRow);
        // This is the download's own state, not the one put in its place below for a continuable
        // failure. FollowSelectedState compares it with State(), and would otherwise set the
        // toolbar again on every tick.
        followedState_ = d->State();
        ToolbarButton& pause = toolbar_.Button(CmdPauseResume);
        ToolbarButton& cancel = toolbar_.Button(CmdCancel);
        ToolbarButton& open = toolbar_.Button(CmdOpenFile);
        auto showPause = [&](bool enabled) {
            pause.enabled = enabled;
            pause.image = PauseImage;
            pause.caption = PauseCaption;
        };
        // A failed download that kept its bytes goes on from them, as a paused one does.
        const int state = d->State() == StateError && d->CanContinue() ? StatePaused : d->State();
        switch (state) {
        case StateError:
        case StateStopped:
        case StateCancelled:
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
        case StateQueued:
            // A pause takes it out of the queue until it is resumed.
            showPause(true);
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
        // The button's picture, not the download's state, chooses between pausing and resuming, so
        // a press does what the user sees. This relies on VerificState having kept the picture in
        // line with the selected download.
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
    // Shows the effect of the press without waiting for the next tick, and lets a waiting download
    // take a place that a pause or cancel has freed.
    Timer1_Timer();
}

void Form1Logic::ClearFinished() {
    // A failed download's unfinished file goes with its row, once the user
    // has agreed to lose it.
    std::vector<std::string> partial;
    for (int row = 1; row <= list_.Count(); ++row) {
        const DownloadEntry* d = list_.Key(row).empty() ? nullptr : downloads_.Find(list_.Key(row));
        if (d && d->State() == StateError && d->HasPartialFile()) partial.push_back(d->Destination() + d->FileName());
    }
    // A refusal leaves the whole list alone, completed and cancelled rows included.
    if (!partial.empty() && !ui_.Confirm(ClearQuestion(partial))) return;
    // Goes from the bottom up, because removing a row and the keyless rows below it does not
    // change the numbers of the rows still to be visited.
    for (int row = list_.Count(); row >= 1; --row) {
        const std::string key = list_.Key(row);
        if (key.empty()) continue;
        DownloadEntry* d = downloads_.Find(key);
        if (!d) continue;
        const int s = d->State();
        if (s != StateComplete && s != StateCancelled && s != StateError) continue;
        if (s == StateError) d->Cancel();  // its unfinished file and control file
        RemoveDownloadRow(row);
    }
    if (list_.Count() == 0) toolbar_.Button(CmdOpenFile).enabled = false;
}

void Form1Logic::RemoveDownloadRow(int row) {
    const std::string key = list_.Key(row);
    while (row + 1 <= list_.Count() && list_.Key(row + 1).empty()) list_.RemoveRow(row + 1);
    // Announced while the download still exists, since Remove destroys it and pointers to it are
    // invalid from then on.
    ui_.ReleasingDownload(key);
    downloads_.Remove(key);
    askedUrls_.erase(key);
    meters_.byKey.erase(key);
    list_.RemoveRow(row);
}

void Form1Logic::RemoveSelected() {
    int row = 0;
    DownloadEntry* d = DownloadOfRow(list_.SelectedRow(), &row);
    if (!d) return;
    const std::string key = list_.Key(row);
    // The rule is consulted twice: here to decide whether to ask, and again after the question, on
    // the state the download has by then, to decide whether its data is discarded.
    if (RemovalFor(d->State(), d->HasPartialFile()).ask) {
        const std::string question =
            RemovalQuestion(d->FileName(), d->Destination() + d->FileName(), d->BitsDownload(), d->State());
        if (!ui_.Confirm(question)) return;
        // The question let other work run: the download may have ended, the row moved.
        row = RowOfKey(key);
        d = row != 0 ? downloads_.Find(key) : nullptr;
        if (!d) return;
    }
    if (RemovalFor(d->State(), d->HasPartialFile()).discard) d->Cancel();
    RemoveDownloadRow(row);
    if (list_.Count() == 0) toolbar_.Button(CmdOpenFile).enabled = false;
    // The row that took its place is the next one Delete acts on.
    if (row <= list_.Count()) ShowRow(row);
    else if (list_.Count() > 0) ShowRow(list_.Count());
    // Needed whether or not a row is left: the toolbar and status bar turn to the newly selected
    // download, or the buttons go off when the list is empty.
    SelectionChanged();
    // The removed download may have held one of the limited places, which a waiting one can now
    // take.
    StartQueued();
}

}  // namespace mainwindow
