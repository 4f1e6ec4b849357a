// One download of parvelio-get, driven on the process's event loop: a
// progress line on a terminal once a second, like a row of the window,
// resumes of a download that failed for as long as they bring new bytes, and
// the outcome as an exit status. An interruption or a failure after body
// bytes keeps the file and its control file, so the same command continues. Between redraws it sleeps until the download ends, a signal
// arrives or a resume is due: nothing wakes it periodically.
//
// Resumes wait 1, 2, 4, 8 and 16 s; the count restarts whenever an attempt
// brought a new byte. Errors of the disk or the file, and a 4xx but 408 and
// 429, are not retried. Exit 0 only after CloseFile kept the download
// complete and its path reached standard output, which carries nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "cli/CliOptions.h"
#include "cli/StatusLine.h"
#include "engine/ClsMultiConnection.h"

namespace platform { class Timer; }

namespace cli {

// Waits before the resumes of a failed download, in seconds: the n-th
// attempt in a row that brought no new byte waits kResumeDelays[n]; after the
// last one the download fails.
inline constexpr int kResumeDelays[] = {1, 2, 4, 8, 16};

// Whether the file at path is a partial of ours: a control file of ours
// stands beside it (of this URL, or of an earlier link to the same name,
// which the engine continues when the answer is the same file).
bool IsPartialOfOurs(const std::string& path);

// The absolute downloads folder for DIR, ending in "/".
std::string AbsoluteDownloadsFolder(const std::string& dir);

class CliDownload : private engine::ClsMultiConnectionEvents {
public:
    struct Streams {
        std::ostream& out;       // the saved file's path
        std::ostream& err;       // the progress line and errors
        bool showProgress;       // a terminal, and not -q
    };

    // interrupted: a nonzero signal number cancels the download. It is read
    // when wakeDescriptor becomes readable (which the caller empties with
    // drain), and once at the start.
    CliDownload(const CliOptions& options, Streams streams, std::function<int()> interrupted,
                int wakeDescriptor = -1, std::function<void()> drain = {});
    ~CliDownload() override;
    CliDownload(const CliDownload&) = delete;
    CliDownload& operator=(const CliDownload&) = delete;

    // Runs the download to its end; returns the exit status.
    int Run();

    // How long one second of the resume waits lasts, in milliseconds; tests
    // shorten it.
    static void SetResumeSecond(int milliseconds);

private:
    void Ended(engine::ClsMultiConnection& sender) override;
    void Poll();
    void CheckInterrupt();
    void Finish(int exitStatus);
    void Fail(const std::string& message);
    void Complete();
    void ShowProgress(bool final);
    void ClearProgressLine();
    void Trace(int connection, const std::string& header);
    std::string FilePath() const;
    void ScheduleResume();
    bool Retryable() const;
    // Stops the download keeping its file and control file (true), or, when
    // no body byte was written, deletes whatever it made (false).
    bool StopKeeping();
    void Notice(const std::string& text);

    CliOptions options_;
    Streams streams_;
    std::function<int()> interrupted_;
    int wakeDescriptor_;
    std::function<void()> drain_;
    std::unique_ptr<engine::ClsMultiConnection> download_;
    std::unique_ptr<platform::Timer> pollTimer_;
    std::unique_ptr<platform::Timer> resumeTimer_;
    StatusLine statusLine_;
    std::size_t shownWidth_ = 0;
    int resumes_ = 0;              // in a row without a new byte
    std::int64_t bytesAtResume_ = 0;
    bool waitingToResume_ = false;
    bool finished_ = false;
    int exitStatus_ = kExitFailed;
};

}  // namespace cli
