/*
 * Walks the list once from top to bottom: a row with a key looks up its download and becomes the
 * current one, and the keyless rows under it are filled from that download's connections 1, 2, 3
 * in order. A running download has its figures brought up to date at every pass. One in another
 * state is rewritten only when its state differs from the one last stored in the row, so the work
 * of an ending is done once. The count of working rows then sets the status text or stops the
 * timer.
 */
#include "mainwindow/ListRefresh.h"

#include <algorithm>
#include <cstdlib>

#include "engine/FileNames.h"
#include "mainwindow/FailureText.h"
#include "mainwindow/ShownUrl.h"
#include "texts/TextFormats.h"

namespace mainwindow {

namespace {

// Compares as numbers and writes only on a difference, so an unchanged value costs no write. An
// empty cell reads as no number, so a first 0 is still written.
void WritePercentage(ListRows& list, int row, std::int32_t percentage) {
    if (!ReadsAsNumber(list.SubItemText(row, ColProgress), percentage))
        list.SetSubItemText(row, ColProgress, std::to_string(percentage));
}

// 0 stands for an unknown size: text that does not parse and negative sizes both end up there, and
// callers test for 0 before showing a total or a remaining time.
std::int64_t TotalSize(const DownloadEntry& download) {
    auto size = texts::ParseDecimalSize(download.FileSize());
    if (!size || *size < 0) return 0;
    return *size;
}

// A download of no announced size has no percentage while it runs; once it is
// complete it is all there, and its bar says so.
std::int32_t ShownPercentage(const DownloadEntry& download, int state) {
    if (state == StateComplete && TotalSize(download) == 0) return 100;
    return download.Percentage();
}

// The " de " part with the total appears only when the total is known; otherwise the received
// amount stands alone.
void WriteSize(ListRows& list, int row, const DownloadEntry& download) {
    const std::int64_t total = TotalSize(download);
    std::string text = texts::GetFormatSizeFile(download.BitsDownload());
    if (total != 0) text += " de " + texts::GetFormatSizeFile(download.FileSize());
    list.SetSubItemText(row, ColSize, text);
}

void ShowFileName(ListRows& list, int row, const DownloadEntry& download, Form1Services& ui, const std::string& path) {
    list.SetText(row, download.FileName());
    list.SetSubItemText(row, ColType, ui.FileTypeName(path));
}

// n counts from 1 within the current download. Rows beyond its connections, or whose download is
// gone, keep what they show.
void RefreshConnectionRow(ListRows& list, int row, const DownloadEntry* download, int n) {
    if (!download || n > download->ConnectionCount()) return;  // no connection to show
    const ConnectionFigures k = download->Connection(n);
    list.SetSubItemText(row, ColState, texts::StateWord(k.state));
    // A cancelled connection has its bar emptied instead of frozen at its last value; the test
    // avoids rewriting an already empty cell.
    if (k.state == StateCancelled) {
        if (!list.SubItemText(row, ColProgress).empty()) list.SetSubItemText(row, ColProgress, "");
    } else {
        WritePercentage(list, row, k.percentage);
    }
    list.SetSubItemText(row, ColSize, texts::GetFormatSizeFile(k.bitsDownload) + " de " + texts::GetFormatSizeFile(k.fileSize));
    // Icons are numbered one above the states, so a connection in state 2 shows icon 3.
    if (list.SmallIcon(row) != k.state + 1) list.SetSmallIcon(row, k.state + 1);
}

void RefreshRunningRow(ListRows& list, int row, const std::string& key, DownloadEntry& d, Form1Services& ui,
                       SpeedMeters* meters) {
    const std::string path = d.Destination() + d.FileName();
    // The first refresh that sees the transfer running: the server's name
    // replaces the one the URL gave while it waited or failed.
    if (list.Text(row) != d.FileName() && !d.FileName().empty()) {
        // Only a download whose server gives ranges gets the mark that lets it be expanded into
        // connections.
        if (d.AceptBytesRange()) list.SetStateAndIndent(row, 0, ExpandMark);
        ui.ReplaceRowPicture(key, path);
        ShowFileName(list, row, d, ui, path);
    }
    if (list.ShownState(row) != StateDownloading) {
        list.SetShownState(row, StateDownloading);
        list.SetSubItemText(row, ColState, texts::StateWord(StateDownloading));
    }
    const std::int64_t received = d.GetLastBufferSize();  // once per tick: the call resets the count
    SpeedMeter once;  // without meters, each tick stands alone
    // Bound to the meter kept under this key, or to the local one when there are no meters, so the
    // lines below need not tell the cases apart.
    SpeedMeter& meter = meters != nullptr ? meters->byKey[key] : once;
    meter.Add(received, meters != nullptr ? meters->now : 0);
    const std::int64_t speed = meter.BytesPerSecond();
    const std::int64_t total = TotalSize(d);
    // With 1000 of 4000 bytes received this is 3000. With an unknown total it is meaningless, and
    // the time column shows "Desconocido" without using it.
    const std::int64_t remaining = total - d.BitsDownload();
    list.SetSubItemText(row, ColSpeed, texts::FormatKbPerSecond(speed));
    WritePercentage(list, row, d.Percentage());
    // At speed 0 no time can be worked out, so the cell keeps its last text.
    if (speed != 0)
        list.SetSubItemText(row, ColTimeLeft, total != 0 ? texts::FormatTimeRemaining(texts::SecondsRemaining(remaining, speed)) : "Desconocido");
    WriteSize(list, row, d);
    const std::string url = ShownUrl(d.URL());
    if (url != list.SubItemText(row, ColURL)) list.SetSubItemText(row, ColURL, url);
}

// Runs once per completion, because the caller has already stored the state in the row. The file
// is closed before its picture is asked for and the end is announced.
void CompleteRow(ListRows& list, int row, const std::string& key, DownloadEntry& d, Form1Services& ui,
                 const std::function<void(int)>& verificState) {
    d.CloseFile();
    const std::string path = d.Destination() + d.FileName();
    if (list.Text(row) != d.FileName() && !d.FileName().empty()) ShowFileName(list, row, d, ui, path);
    ui.ReplaceRowPicture(key, path);
    WritePercentage(list, row, ShownPercentage(d, StateComplete));
    WriteSize(list, row, d);
    int indent = 0;
    const int mark = list.GetStateAndIndent(row, indent);
    // An expanded row carries CollapseMark and keeps it, so that its connection rows can still be
    // collapsed.
    if (mark == NoMark || mark == ExpandMark) list.SetStateAndIndent(row, indent, CompleteMark);
    ui.DownloadEnded(d.FileName(), d.URL(), "");
    const int selected = list.SelectedRow();
    // Kept last: this call may let other work run that removes the row and the download, so
    // neither may be used after it.
    if (selected > 0 && verificState) verificState(selected);
}

// Returns whether the download counts as working.
bool RefreshDownloadRow(ListRows& list, int row, const std::string& key, DownloadEntry& d, Form1Services& ui,
                        const std::function<void(int)>& verificState, SpeedMeters* meters) {
    // Read once, so that the whole pass acts on one state even if the download moves on meanwhile.
    const int s = d.State();
    if (s == StateDownloading) {
        RefreshRunningRow(list, row, key, d, ui, meters);
        return true;
    }
    // A pause or a reconnection starts the average afresh: the time stopped is no speed.
    if (meters != nullptr) meters->byKey.erase(key);
    // An unchanged state leaves the row alone. Connecting rows never stop here, since their stored
    // state is reset to -1 below.
    if (list.ShownState(row) == s) return false;
    list.SetSubItemText(row, ColState, RowStateWord(s));
    // Stored before the switch, so a refresh entered again from verificState finds the completion
    // already dealt with.
    list.SetShownState(row, s);
    switch (s) {
    case StateCancelled:
    case StateError:
    case StateStopped:
        list.SetSubItemText(row, ColProgress, "");
        list.SetSubItemText(row, ColSpeed, "");
        list.SetSubItemText(row, ColTimeLeft, "");
        if (s == StateError && d.FileName().empty()) {
            // It never got a file: the URL's name (a queued row has it
            // already), and the failure's picture for the connecting one.
            if (list.Text(row).empty()) list.SetText(row, engine::FileNameFromUrl(d.URL()));
            ui.ShowStatePicture(key, StateError);
        }
        if (s == StateError) {
            const std::string failure = FailureText(d.LastErrorNumber(), d.LastErrorDescription(), d.URL());
            // The end is announced with a non-empty reason even when no failure text can be made:
            // the plain state word takes its place.
            ui.DownloadEnded(d.FileName(), d.URL(), failure.empty() ? texts::StateWord(StateError) : failure);
        }
        return false;
    case StateConnecting:
    case StateConnected:
        list.SetSubItemText(row, ColSpeed, "");
        list.SetSubItemText(row, ColTimeLeft, "");
        list.SetShownState(row, -1);  // never equal to a state: rewritten and counted at every tick
        return true;
    case StateQueued:
        list.SetSubItemText(row, ColProgress, "");  // no bar before it has begun
        if (list.Text(row).empty()) list.SetText(row, engine::FileNameFromUrl(d.URL()));
        [[fallthrough]];
    // Unlike a queued row, a paused one keeps its progress; only speed and time left are cleared.
    case StatePaused:
        list.SetSubItemText(row, ColSpeed, "");
        list.SetSubItemText(row, ColTimeLeft, "");
        return false;
    case StateComplete:
        list.SetSubItemText(row, ColSpeed, "");
        list.SetSubItemText(row, ColTimeLeft, "");
        CompleteRow(list, row, key, d, ui, verificState);
        return false;
    default:
        return false;
    }
}

}  // namespace

// The whole text must be the number, apart from blanks around it: "45" and "45 " match 45, while
// "45%" and an empty text do not.
bool ReadsAsNumber(const std::string& text, double value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ') ++end;
    return *end == '\0' && number == value;
}

std::string RowStateWord(int state) { return state == StateQueued ? "En cola" : texts::StateWord(state); }

std::string WorkingDownloadsText(int count, std::int64_t serverWaitSeconds) {
    std::string text = std::to_string(count) + " archivo" + (count > 1 ? "s descargando" : " descargando");
    // A wait of zero adds nothing to the text.
    if (serverWaitSeconds > 0) text += "; " + texts::ServerWaitText(serverWaitSeconds);
    return text;
}

void RefreshDownloadList(ListRows& list, const Downloads& downloads, Form1Services& ui,
                         const std::function<void(int row)>& verificState, SpeedMeters* meters) {
    int working = 0;
    std::int64_t serverWait = 0;
    int n = 0;
    // The current download is looked up again for every connection row: work
    // let run during a completion may have removed it.
    std::string currentKey;
    // Rows appended during the pass wait for the next one, while the loop also asks the current
    // count so as to stop early if rows were removed.
    const int rows = list.Count();
    for (int row = 1; row <= rows && row <= list.Count(); ++row) {
        const std::string key = list.Key(row);
        if (key.empty()) {
            // n advances even when there is no download to show, so that numbering follows the
            // rows' positions.
            RefreshConnectionRow(list, row, currentKey.empty() ? nullptr : downloads.Find(currentKey), ++n);
            continue;
        }
        n = 0;
        currentKey = key;
        DownloadEntry* d = downloads.Find(key);
        // Read first: the row's refresh may end the download.
        const std::int64_t wait = d ? d->ServerWaitSeconds() : 0;
        if (d && RefreshDownloadRow(list, row, key, *d, ui, verificState, meters)) {
            ++working;
            // The longest wait wins: waits of 10 and 30 seconds are shown as 30.
            serverWait = std::max(serverWait, wait);
        }
    }
    if (working > 0) {
        ui.SetStatusText(WorkingDownloadsText(working, serverWait));
    } else {
        // Queued, paused and ended downloads do not count as working, so they alone do not keep
        // the timer running.
        ui.SetTimerInterval(0);
        ui.SetStatusText("Listo");
    }
}

}  // namespace mainwindow
