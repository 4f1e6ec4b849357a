// One download as the main window sees it: what it starts, polls and steers.
// The program's downloads are ClsMultiConnection objects (MultiConnectionEntry);
// tests put scripted downloads behind the same interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/DownloadState.h"

namespace mainwindow {

// The engine's download states, by the same names here.
using enum engine::DownloadState;
using engine::IsUnderWay;
// Waiting in the window's queue for its turn (QueuedEntry): the window's own
// state, after the engine's; its word is "En cola".
inline constexpr int StateQueued = 8;

// What a connection row shows of one connection.
struct ConnectionFigures {
    int state = StateStopped;
    std::int32_t percentage = 0;
    std::int64_t bitsDownload = 0;
    std::int64_t fileSize = 0;
};

class DownloadEntry {
public:
    virtual ~DownloadEntry() = default;

    virtual void SetNumOfConnections(std::int16_t count) = 0;
    virtual std::int16_t NumOfConnections() const = 0;
    // Before Download: header lines for its requests and the name to save
    // under (empty: the URL's).
    virtual void SetRequest(const std::vector<std::string>& /*headers*/, const std::string& /*fileName*/) {}
    // Starts the transfer and returns at once. Never throws: a download that
    // cannot start reports state 7 from then on.
    virtual void Download(const std::string& url, const std::string& destination) = 0;
    // Takes up an unfinished download of an earlier run, paused: from the
    // control file beside name in folder, or (no name: it had not begun) to
    // start url again on the next resume. False, with the reason as the last
    // error, when it cannot be continued.
    virtual bool OpenSaved(const std::string& url, const std::string& folder, const std::string& name) = 0;

    virtual int State() const = 0;
    virtual bool AceptBytesRange() const = 0;
    virtual std::string Destination() const = 0;  // ends in "/"
    virtual std::string FileName() const = 0;
    virtual std::int64_t GetLastBufferSize() = 0;  // bytes since the previous call; resets the count
    virtual std::int64_t BitsDownload() const = 0;
    virtual std::string FileSize() const = 0;  // decimal text, "0" while unknown
    virtual std::int32_t Percentage() const = 0;
    virtual std::string URL() const = 0;
    // The most recent failure: number 0 and no text when there was none.
    virtual std::int32_t LastErrorNumber() const = 0;
    virtual std::string LastErrorDescription() const = 0;

    // A failed download that keeps bytes it can go on from: ResumeDownLoad
    // continues it into the same file.
    virtual bool CanContinue() const { return false; }
    // It holds a file of its own that is not whole yet (Cancel deletes it).
    virtual bool HasPartialFile() const { return false; }
    // A pause of it can be continued later (the server gives ranges); one
    // that cannot starts again from zero.
    virtual bool Resumable() const { return AceptBytesRange(); }
    // A paused or failed download with bytes on the disk goes on from
    // another address of its file (a link its site refreshed, another
    // mirror), into the same file: what its control file records decides
    // whether the new address's answer is that file, or it starts over
    // there. headers: the new request's. False when it has no file to go on.
    virtual bool ContinueWithUrl(const std::string& /*url*/, const std::vector<std::string>& /*headers*/) {
        return false;
    }

    // Seconds the server asked it to wait before its next try; 0: none.
    virtual std::int64_t ServerWaitSeconds() const { return 0; }

    virtual int ConnectionCount() const = 0;
    virtual ConnectionFigures Connection(int n) const = 0;  // 1-based; stopped figures when out of range

    virtual void CloseFile() = 0;
    virtual void Pause() = 0;
    virtual void ResumeDownLoad() = 0;
    virtual void Cancel() = 0;
};

}  // namespace mainwindow
