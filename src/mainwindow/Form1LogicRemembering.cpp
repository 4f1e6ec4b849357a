// The main window's logic: the list kept between runs, saved and taken up.
#include <algorithm>

#include "engine/FileNames.h"
#include "engine/Url.h"
#include "mainwindow/DownloadKey.h"
#include "mainwindow/FailureText.h"
#include "mainwindow/Form1Logic.h"
#include "mainwindow/RestoredEntry.h"
#include "platform/Files.h"
#include "texts/TextFormats.h"

namespace mainwindow {

// Walks the rows rather than downloads_, so the result follows the order on screen. Connection
// rows carry an empty key and are passed over, as is a key with no download behind it.
std::vector<SavedDownload> Form1Logic::SavedDownloads() const {
    std::vector<SavedDownload> saved;
    for (int row = 1; row <= list_.Count(); ++row) {
        const std::string key = list_.Key(row);
        const DownloadEntry* d = key.empty() ? nullptr : downloads_.Find(key);
        if (!d) continue;
        SavedDownload s;
        const int state = d->State();
        if (state == StateCancelled) continue;
        // A failure that kept bytes to go on from comes back paused.
        s.state = state == StateComplete                     ? SavedState::Complete
                  : state == StateError && !d->CanContinue() ? SavedState::Failed
                                                             : SavedState::Unfinished;
        // The asked URL is preferred to the engine's, which may be the address reached after the
        // request was made.
        const auto asked = askedUrls_.find(key);
        // Never a password on disk: the list keeps the URL as it is shown.
        s.url = engine::MaskPassword(asked != askedUrls_.end() ? asked->second : d->URL());
        s.folder = d->Destination().empty() ? folder_.Path() : d->Destination();
        s.name = d->FileName();
        s.connections = std::clamp<int>(d->NumOfConnections(), 1, 10);
        const std::optional<std::int64_t> total = texts::ParseDecimalSize(d->FileSize());
        // A positive total is saved as it is. Without one, a complete download falls back to the
        // bytes it received, and any other saves 0 for an unknown size.
        s.size = total && *total > 0 ? *total : (state == StateComplete ? d->BitsDownload() : 0);
        if (s.state == SavedState::Failed) {
            const std::string failure = FailureText(d->LastErrorNumber(), d->LastErrorDescription(), d->URL());
            // "Error: " is seven characters, so substr(7) keeps the bare reason: "Error: abc" is
            // saved as "abc". Searching from position 0 matches the prefix only at the start of
            // the text.
            s.reason = failure.rfind("Error: ", 0) == 0 ? failure.substr(7) : failure;
        }
        saved.push_back(std::move(s));
    }
    return saved;
}

// Keys are not saved, so each download gets a fresh one, checked against the keys already used. An
// unfinished download becomes a real one from the factory; a complete or failed one becomes a
// RestoredEntry that carries the saved figures.
void Form1Logic::RestoreDownloads(const std::vector<SavedDownload>& saved) {
    for (const SavedDownload& s : saved) {
        const std::string key = CreateRandomKey([this](const std::string& k) { return usedKeys_.count(k) != 0; });
        // Clamped again on the way in, so a saved count outside 1 to 10 cannot reach a download: 0
        // becomes 1 and 50 becomes 10.
        const auto connections = static_cast<std::int16_t>(std::clamp(s.connections, 1, 10));
        std::unique_ptr<DownloadEntry> d;
        if (s.state == SavedState::Unfinished) {
            d = makeDownload_();
            d->SetNumOfConnections(connections);
            // Its password was never kept, so it goes on without credentials;
            // a server that wants them says so in the row's reason.
            d->OpenSaved(engine::UrlWithoutUserInfo(s.url), s.folder, s.name);  // a failure: "Error" with the reason
        } else {
            // The figures start out as complete; a saved failure or a missing file turns them into
            // an error. Folder and name are simply joined, so the folder must end in its
            // separator.
            RestoredEntry::Figures f{StateComplete, s.url, s.folder, s.name, connections, s.size, s.reason};
            if (s.state == SavedState::Failed) {
                f.state = StateError;
            } else if (!platform::files::FileExists(s.folder + s.name)) {
                f.state = StateError;
                f.reason = "El archivo ya no está: " + s.folder + s.name;
            }
            d = std::make_unique<RestoredEntry>(std::move(f));
        }
        const int row = AddDownloadRow(key, s.url);
        // The row is filled while d still owns the download; the Add that follows moves it into
        // downloads_ and leaves d empty.
        ShowRestoredRow(row, key, *d);
        downloads_.Add(key, std::move(d));
    }
}

// The row as the refresh would have left it, without a completion's beep.
void Form1Logic::ShowRestoredRow(int row, const std::string& key, const DownloadEntry& d) {
    const int state = d.State();
    const std::string path = d.Destination() + d.FileName();
    // With a file name, the text, type and icon come from the file's path. Without one, only a
    // failed row is changed here; any other keeps what AddDownloadRow gave it.
    if (!d.FileName().empty()) {
        list_.SetText(row, d.FileName());
        list_.SetSubItemText(row, ColType, ui_.FileTypeName(path));
        ui_.ReplaceRowPicture(key, path);
    } else if (state == StateError) {
        // As the refresh shows a failure that never got a file.
        list_.SetText(row, engine::FileNameFromUrl(d.URL()));
        ui_.ShowStatePicture(key, StateError);
    }
    list_.SetSubItemText(row, ColState, texts::StateWord(state));
    list_.SetShownState(row, state);
    if (state == StateError) return;  // no bar, no figures
    list_.SetSubItemText(row, ColProgress, std::to_string(state == StateComplete ? 100 : d.Percentage()));
    const std::optional<std::int64_t> total = texts::ParseDecimalSize(d.FileSize());
    // An unfinished download with a known total reads "received de total". If the total is unknown
    // or zero, the received amount stands alone.
    std::string size = texts::GetFormatSizeFile(d.BitsDownload());
    if (total && *total > 0 && state != StateComplete) size += " de " + texts::GetFormatSizeFile(*total);
    // A complete download shows its total on both sides, whatever BitsDownload reports.
    if (state == StateComplete && total && *total > 0) size = texts::GetFormatSizeFile(*total) + " de " + texts::GetFormatSizeFile(*total);
    list_.SetSubItemText(row, ColSize, size);
    // Only an unfinished download that accepts byte ranges gets the expand mark; one that does not
    // keeps the mark its row already had.
    if (state == StateComplete) list_.SetStateAndIndent(row, 0, CompleteMark);
    else if (d.AceptBytesRange()) list_.SetStateAndIndent(row, 0, ExpandMark);
}

std::vector<std::string> Form1Logic::LostOnClosing() const {
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < downloads_.Count(); ++i) {
        const DownloadEntry& d = downloads_.At(i);
        const int s = d.State();
        // All the conditions are needed: a paused download is not running, a resumable one can go
        // on, and one with no bytes yet has nothing to lose.
        if ((s == StateConnected || s == StateDownloading) && !d.Resumable() && d.BitsDownload() > 0)
            lost.push_back(d.FileName().empty() ? engine::MaskPassword(d.URL()) : d.FileName());
    }
    return lost;
}

void Form1Logic::PauseAllForClosing() {
    for (std::size_t i = 0; i < downloads_.Count(); ++i) {
        DownloadEntry& d = downloads_.At(i);
        // Pausing comes before closing, so a running download is told to stop before its file
        // goes. CloseFile is called on the others too, since a paused download may still hold its
        // file.
        if (IsUnderWay(d.State())) d.Pause();
        d.CloseFile();
    }
}

}  // namespace mainwindow
