// Scripted stand-ins for the list, the window and the downloads, so that the
// main window's logic can be run and watched without a display or a network.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/DownloadEntry.h"
#include "mainwindow/Form1Services.h"
#include "mainwindow/ListRows.h"

namespace mainwindow::fakes {

// Replaces the list, the window's services and the downloads with plain memory that a test can set
// and read. The list keeps its rows in a vector, the services mostly record what they are asked to
// do, and a download passes its calls on to a FakeDownloadScript. That script is held by
// shared_ptr, so the test can steer a download that the tested code owns and still read the script
// after the download is destroyed. Nothing advances by itself: figures and states change when the
// test or a call changes them.
struct FakeRow {
    std::string key;
    std::string text;
    std::string sub[8];
    int icon = 0;
    int shownState = 0;
    int stateImage = 0;
    int indent = 0;
};

class FakeList : public ListRows {
public:
    std::vector<FakeRow> rows;
    int selected = 0;
    // Counts writes of an unchanged text too, but not those to a row that does not exist.
    int writes = 0;  // sub-item writes, to see what a tick leaves alone

    // Rows count from 1. A number outside 1 to Count() gives null, which the getters below turn
    // into an empty text or 0 and the setters into no action. The pointer lasts only until a row
    // is added or removed.
    FakeRow* At(int row) { return row >= 1 && row <= Count() ? &rows[static_cast<std::size_t>(row - 1)] : nullptr; }
    // The cast shares the bounds check above, which modifies nothing, and the result is const
    // again.
    const FakeRow* At(int row) const { return const_cast<FakeList*>(this)->At(row); }
    std::string Sub(int row, int sub) const { return SubItemText(row, sub); }

    int Count() const override { return static_cast<int>(rows.size()); }
    std::string Key(int row) const override { return At(row) ? At(row)->key : ""; }
    std::string Text(int row) const override { return At(row) ? At(row)->text : ""; }
    void SetText(int row, const std::string& t) override { if (At(row)) At(row)->text = t; }
    // Only the row is checked; s indexes sub directly and must lie between 0 and 7.
    std::string SubItemText(int row, int s) const override { return At(row) ? At(row)->sub[s] : ""; }
    void SetSubItemText(int row, int s, const std::string& t) override {
        if (At(row)) { At(row)->sub[s] = t; ++writes; }
    }
    int SmallIcon(int row) const override { return At(row) ? At(row)->icon : 0; }
    void SetSmallIcon(int row, int icon) override { if (At(row)) At(row)->icon = icon; }
    int ShownState(int row) const override { return At(row) ? At(row)->shownState : 0; }
    void SetShownState(int row, int s) override { if (At(row)) At(row)->shownState = s; }
    int GetStateAndIndent(int row, int& indent) const override {
        // indent is left as it was for a row that does not exist, so the caller has to initialise
        // it.
        if (!At(row)) return 0;
        indent = At(row)->indent;
        return At(row)->stateImage;
    }
    void SetStateAndIndent(int row, int indent, int image) override {
        if (At(row)) { At(row)->indent = indent; At(row)->stateImage = image; }
    }
    int SelectedRow() const override { return selected; }
    void Select(int row) override { selected = row; }
    int shown = 0;  // the row last scrolled into view
    void EnsureVisible(int row) override { shown = row; }
    int AddRow(const std::string& key) override {
        rows.push_back(FakeRow{key, {}, {}, 0, 0, 0, 0});
        // Since rows count from 1, the count after the push is the number of the new row.
        return Count();
    }
    void RemoveRow(int row) override {
        if (!At(row)) return;
        rows.erase(rows.begin() + (row - 1));
        // The selection stays with its row: with row 4 selected, removing row 2 moves it to 3, and
        // removing row 4 itself leaves 0, nothing selected.
        if (selected == row) selected = 0;
        else if (selected > row) --selected;
    }

    // A connection row under the last download row.
    void AddConnectionRow() {
        FakeRow r;
        // The last row is either the download's or a connection row that copied its text, so
        // several added in turn all get the same one. The key stays empty and the indent of 1 sets
        // the row apart from those of AddRow.
        r.text = rows.empty() ? "" : rows.back().text;
        r.indent = 1;
        rows.push_back(r);
    }
};

class FakeServices : public Form1Services {
public:
    std::vector<std::string> pictures;           // keys in order of addition
    // ShowStatePicture writes here as well, as "state " and the number, so an entry tells the last
    // picture given to that key, of either kind.
    std::map<std::string, std::string> replaced;  // key -> path of the icon given
    int beeps = 0;
    int timerInterval = 0;
    std::string status;
    std::vector<std::string> messages;
    std::vector<std::string> opened;
    int toolbarShown = 0;
    ToolbarModel lastToolbar;
    std::function<void()> onDoEvents;

    int AddRowPicture(const std::string& key) override {
        pictures.push_back(key);
        // The first picture gets 9, the second 10. A key added twice gets a second number.
        return 8 + static_cast<int>(pictures.size());
    }
    void ReplaceRowPicture(const std::string& key, const std::string& path) override { replaced[key] = path; }
    void ShowStatePicture(const std::string& key, int state) override { replaced[key] = "state " + std::to_string(state); }
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is then taken
    // as the name.
    std::string FileTypeName(const std::string& path) override { return "Type of " + path.substr(path.rfind('/') + 1); }
    void Beep() override { ++beeps; }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetTimerInterval(int ms) override { timerInterval = ms; }
    void ShowToolbar(const ToolbarModel& toolbar) override { ++toolbarShown; lastToolbar = toolbar; }
    // The hook lets a test act in the middle of the code that calls DoEvents. It is checked first
    // because calling an empty std::function throws.
    void DoEvents() override { if (onDoEvents) onDoEvents(); }
    void OpenWithShell(const std::string& path) override { opened.push_back(path); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> copied;
    void CopyText(const std::string& text) override { copied.push_back(text); }
    std::vector<std::string> ended;  // "name|failure"
    void DownloadEnded(const std::string& name, const std::string& url, const std::string& failure) override {
        ended.push_back(name + "|" + failure);
        // The call is recorded and then still goes to the base class, so whatever the base does
        // with it is not lost.
        Form1Services::DownloadEnded(name, url, failure);
    }
    std::vector<std::string> questions;
    // The reply given to each question until the test changes it.
    bool answer = true;
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    std::vector<std::string> releasing;
    void ReleasingDownload(const std::string& key) override { releasing.push_back(key); }
};

// A download whose figures the test sets.
struct FakeDownloadScript {
    int state = StateConnecting;
    bool split = false;
    std::string destination = "/tmp/Descargas/";
    std::string fileName;
    std::int64_t bufferSize = 0;  // handed out once, then 0
    std::int64_t bits = 0;
    // Text, as FileSize returns it; the refresh tests leave it at "0" for a total that is not
    // known.
    std::string fileSize = "0";
    std::int32_t percentage = 0;
    std::string url = "http://127.0.0.1/file.bin";
    std::int32_t errorNumber = 0;
    std::string errorDescription;
    std::vector<ConnectionFigures> connections;
    std::int16_t numOfConnections = 0;
    std::string startedUrl, startedDestination;
    std::vector<std::string> headers;  // as SetRequest gave them
    std::string outputName;
    int closeFileCalls = 0, pauseCalls = 0, resumeCalls = 0, cancelCalls = 0, bufferReads = 0;
    bool released = false;
    bool opened = false, openSucceeds = true;
    bool continuable = false;  // a failure with bytes to go on from
    bool partialFile = false;  // holds an unfinished file of its own
    std::string continuedUrl;  // as ContinueWithUrl gave it
    std::int64_t serverWait = 0;
};

class FakeDownload : public DownloadEntry {
public:
    explicit FakeDownload(std::shared_ptr<FakeDownloadScript> script) : s_(std::move(script)) {}
    // Lets a test see that the tested code has let go of the download, since the script survives
    // for as long as the test holds it.
    ~FakeDownload() override { s_->released = true; }

    void SetNumOfConnections(std::int16_t n) override { s_->numOfConnections = n; }
    std::int16_t NumOfConnections() const override { return s_->numOfConnections; }
    void SetRequest(const std::vector<std::string>& headers, const std::string& fileName) override {
        s_->headers = headers;
        s_->outputName = fileName;
    }
    void Download(const std::string& url, const std::string& destination) override {
        s_->startedUrl = url;
        s_->startedDestination = destination;
    }
    bool OpenSaved(const std::string& url, const std::string& folder, const std::string& name) override {
        s_->startedUrl = url;
        s_->startedDestination = folder;
        s_->fileName = name;
        s_->opened = true;
        // The request and the name are recorded before this, so they can be read after a failure
        // too; the state then stays as it was.
        if (!s_->openSucceeds) return false;
        s_->state = StatePaused;
        return true;
    }
    int State() const override { return s_->state; }
    bool AceptBytesRange() const override { return s_->split; }
    std::string Destination() const override { return s_->destination; }
    std::string FileName() const override { return s_->fileName; }
    std::int64_t GetLastBufferSize() override {
        ++s_->bufferReads;
        // Reading takes the bytes away: 2048 in the script gives 2048 once and 0 afterwards, until
        // the test sets a new figure.
        return std::exchange(s_->bufferSize, 0);
    }
    std::int64_t BitsDownload() const override { return s_->bits; }
    std::string FileSize() const override { return s_->fileSize; }
    std::int32_t Percentage() const override { return s_->percentage; }
    std::string URL() const override { return s_->url; }
    std::int32_t LastErrorNumber() const override { return s_->errorNumber; }
    std::string LastErrorDescription() const override { return s_->errorDescription; }
    bool CanContinue() const override { return s_->state == StateError && s_->continuable; }
    bool HasPartialFile() const override {
        // A finished or cancelled download has no partial file, whatever the flag says.
        return s_->partialFile && s_->state != StateComplete && s_->state != StateCancelled;
    }
    bool ContinueWithUrl(const std::string& url, const std::vector<std::string>& headers) override {
        // A refusal changes nothing in the script. Otherwise the new address replaces what URL()
        // returns and the download runs at once, from whichever state it was in.
        if (!HasPartialFile()) return false;
        s_->continuedUrl = url;
        s_->url = url;
        s_->headers = headers;
        s_->state = StateDownloading;
        return true;
    }
    std::int64_t ServerWaitSeconds() const override { return s_->serverWait; }
    int ConnectionCount() const override { return static_cast<int>(s_->connections.size()); }
    ConnectionFigures Connection(int n) const override {
        // Connections count from 1 like the rows; a number out of range gives default figures and
        // not an error.
        return n >= 1 && n <= ConnectionCount() ? s_->connections[static_cast<std::size_t>(n - 1)] : ConnectionFigures{};
    }
    void CloseFile() override { ++s_->closeFileCalls; }
    // As the engine does: a pause stops a running transfer, a resume starts a stopped one.
    void Pause() override {
        // The call is counted even when it has no effect: a pause while connecting raises
        // pauseCalls and leaves the state alone.
        ++s_->pauseCalls;
        if (s_->state == StateDownloading) s_->state = StatePaused;
    }
    void ResumeDownLoad() override {
        ++s_->resumeCalls;
        if (s_->state == StatePaused || s_->state == StateError) s_->state = StateDownloading;
    }
    void Cancel() override {
        ++s_->cancelCalls;
        // Unlike Pause and ResumeDownLoad, this does not look at the state, so even a completed
        // download becomes cancelled.
        s_->state = StateCancelled;
    }

private:
    std::shared_ptr<FakeDownloadScript> s_;
};

}  // namespace mainwindow::fakes
