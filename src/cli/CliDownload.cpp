/*
 * Takes one download from the checks before it starts to an exit status. Run sets up the engine
 * object and the timers, starts the transfer and turns the event loop until Finish sets finished_.
 * The engine's end callback and the resume timer lead to Poll, which reads the engine's state and
 * chooses between completing, waiting for a resume and failing; the wake descriptor leads to
 * CheckInterrupt. Whatever the outcome inside the loop, it is recorded through Finish, and
 * finished_ keeps later events from changing it.
 */
#include "cli/CliDownload.h"

#include <sys/epoll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>

#include "cli/Checksum.h"
#include "cli/CredentialFiles.h"
#include "cli/FailureReport.h"
#include "engine/ClsMultiConnection.h"
#include "engine/ControlFile.h"
#include "engine/DownloadState.h"
#include "engine/EngineErrors.h"
#include "engine/FileNames.h"
#include "engine/Url.h"
#include "platform/ErrorTable.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/Timer.h"

namespace cli {

namespace {

// The progress line is redrawn once a second, as the window's list is.
constexpr int kProgressMilliseconds = 1000;

// Shared by every CliDownload of the process, and read when a wait is armed: a delay of 4 lasts 4
// * 1000 ms.
int resumeSecondMilliseconds = 1000;

}  // namespace

// A control file that is missing and one that does not parse give the same answer, false, so a
// file beside a damaged control file counts as somebody else's.
bool IsPartialOfOurs(const std::string& path) {
    std::ifstream in(path + engine::kControlSuffix, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return engine::ParseControl(text.str(), nullptr).has_value();
}

// With /home/u as the current folder, "dl//" becomes "/home/u/dl//", loses its trailing slashes
// and ends as "/home/u/dl/". An empty dir means the current folder itself.
std::string AbsoluteDownloadsFolder(const std::string& dir) {
    std::string folder = dir;
    if (folder.empty() || folder.front() != '/') {
        std::error_code error;
        std::string cwd = std::filesystem::current_path(error).string();
        if (!cwd.empty() && cwd.back() != '/') cwd += '/';
        folder = cwd + folder;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Only the root still ends in a slash here, as the loop leaves a single character alone;
    // adding one unchecked would give "//".
    if (folder.back() != '/') folder += '/';
    return folder;
}

// The options are copied, but the streams are held by reference and must outlive this object. A
// negative wakeDescriptor means that nothing is watched, and an empty interrupted counts as no
// signal.
CliDownload::CliDownload(const CliOptions& options, Streams streams, std::function<int()> interrupted,
                         int wakeDescriptor, std::function<void()> drain)
    : options_(options),
      streams_(streams),
      interrupted_(std::move(interrupted)),
      wakeDescriptor_(wakeDescriptor),
      drain_(std::move(drain)) {}

// Defined here because the header only declares platform::Timer, and unique_ptr needs the whole
// type to delete it.
CliDownload::~CliDownload() = default;

void CliDownload::SetResumeSecond(int milliseconds) { resumeSecondMilliseconds = milliseconds; }

// Runs one download per object, as finished_ is never set back to false. The early returns come
// before the engine object exists, so they have nothing to stop or delete.
int CliDownload::Run() {
    // Before anything is made: a file the user named that cannot be read
    // leaves no folder behind.
    engine::RequestOptions request = RequestOptionsFrom(options_);
    if (const std::string problem = cli::LoadCredentialFiles(options_, request, streams_.err); !problem.empty()) {
        streams_.err << "parvelio-get: " << problem << "\n";
        return kExitUsage;
    }
    const std::string folder = AbsoluteDownloadsFolder(options_.folder);
    // The same folder without its final slash, for creating it and for messages; the root keeps
    // its only character.
    const std::string folderPath = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
    // -c: a file of the name without a control file is another program's
    // partial, taken as the first bytes once its end is compared.
    const std::string name = options_.outputName.empty() ? engine::FileNameFromUrl(options_.url) : options_.outputName;
    // With -c and "a.iso" on disk, a valid control file beside it leads to the ordinary Download
    // below, and no valid one to ContinuePartialFile.
    const bool partialOfAnother = options_.continuePartial && !name.empty() &&
                                  platform::files::FileExists(folder + name) && !IsPartialOfOurs(folder + name);
    if (!options_.outputName.empty() && !partialOfAnother) {
        // A file of that name is never overwritten; only a partial of this
        // same download, with its control file beside it, is continued.
        const std::string path = folder + options_.outputName;
        // Only a name given with -o is refused here; one taken from the URL is not checked at this
        // point.
        if (platform::files::FileExists(path) && !IsPartialOfOurs(path)) {
            streams_.err << "parvelio-get: " << path << " already exists; not overwriting it\n";
            return kExitFailed;
        }
    }
    // Cleared first, so that a nonzero value after the failure comes from CreateFolder and not
    // from an older call. It is saved before the message is written, because stream output may
    // change it.
    errno = 0;
    if (!platform::files::CreateFolder(folderPath)) {
        const int error = errno;
        streams_.err << "parvelio-get: cannot create the folder " << folderPath;
        if (error != 0) streams_.err << ": " << platform::files::ErrorText(error);
        streams_.err << "\n";
        return kExitWrite;
    }

    download_ = std::make_unique<engine::ClsMultiConnection>();
    download_->SetNumOfConnections(options_.connections);
    download_->SetListener(this);
    if (options_.verbose) request.trace = [this](int connection, const std::string& header) { Trace(connection, header); };
    request.notice = [this](const std::string& text) { Notice(text); };
    // Test-only: a short stall period keeps the stall tests quick.
    if (const char* seconds = std::getenv("PARVELIO_TEST_STALL_SECONDS")) request.stallSeconds = std::atoi(seconds);
    // The request is moved away here, so the trace, the notice and the stall period must be set on
    // it before.
    download_->SetOptions(std::move(request));
    pollTimer_ = std::make_unique<platform::Timer>([this] { ShowProgress(false); });
    // Disabled first, so each wait armed by ScheduleResume gives one resume. waitingToResume_ must
    // be false before Poll, which otherwise returns at once, and the byte count is taken before
    // resuming so that Poll can tell whether the attempt brought anything.
    resumeTimer_ = std::make_unique<platform::Timer>([this] {
        resumeTimer_->SetEnabled(false);
        waitingToResume_ = false;
        bytesAtResume_ = download_->BitsDownload();
        download_->ResumeDownLoad();
        Poll();  // a resume that restarts nothing ends here
    });
    auto& loop = platform::EventLoop::Instance();
    if (wakeDescriptor_ >= 0) {
        loop.Watch(wakeDescriptor_, EPOLLIN, [this](std::uint32_t) {
            // Drained before the signal is read: a signal that comes after the draining makes the
            // descriptor readable again, while the opposite order could empty out a wake nobody
            // had acted on.
            if (drain_) drain_();
            CheckInterrupt();
        });
    }

    // Catches a signal that came before the descriptor was watched. It needs download_, which
    // StopKeeping uses, and comes before the start so that an interrupted run fetches nothing.
    CheckInterrupt();
    if (!finished_) {
        if (!partialOfAnother) {
            download_->Download(options_.url, folder);
        } else if (!download_->ContinuePartialFile(options_.url, folder, name)) {
            streams_.err << "parvelio-get: " << download_->LastErrorDescription() << "\n";
            return kExitWrite;
        }
        bytesAtResume_ = download_->BitsDownload();  // a continued download starts with bytes
        // The start itself may already have ended the download; this looks at the state once
        // before the loop sleeps.
        Poll();
    }
    // Without a progress line the timer stays off, so nothing wakes the loop each second.
    if (!finished_ && streams_.showProgress) {
        pollTimer_->SetInterval(kProgressMilliseconds);
        pollTimer_->SetEnabled(true);
    }
    while (!finished_) loop.RunOnce(std::chrono::milliseconds(-1));

    if (wakeDescriptor_ >= 0) loop.Unwatch(wakeDescriptor_);
    pollTimer_.reset();
    resumeTimer_.reset();
    return exitStatus_;
}

// The callback carries no outcome of its own; Poll reads it from the engine's state.
void CliDownload::Ended(engine::ClsMultiConnection& /*sender*/) { Poll(); }

void CliDownload::CheckInterrupt() {
    const int signalNumber = interrupted_ ? interrupted_() : 0;
    // A signal after the outcome is settled does not replace the exit status.
    if (signalNumber == 0 || finished_) return;
    const std::string path = FilePath();
    const bool kept = StopKeeping();
    ClearProgressLine();
    if (kept) {
        streams_.err << "parvelio-get: interrupted; " << path << " and its control file are kept: "
                     << "the same command continues the download\n";
    } else {
        streams_.err << "parvelio-get: interrupted\n";
    }
    // The shell's convention for death by signal: Ctrl-C is signal 2, so 130. Finish also disarms
    // a resume that was being waited for.
    Finish(128 + signalNumber);
}

bool CliDownload::StopKeeping() {
    // BitsDownload includes the bytes a continued download started with, so an earlier partial is
    // kept even when this run added nothing.
    if (download_->FileName().empty() || download_->BitsDownload() == 0) {
        download_->Cancel();  // nothing fetched yet: no file stays behind
        return false;
    }
    download_->Pause();
    download_->CloseFile();  // records where every range stands
    return true;
}

// The progress line is wiped first, so the notice starts on a clean line; the next redraw brings
// the progress back below it.
void CliDownload::Notice(const std::string& text) {
    ClearProgressLine();
    streams_.err << "parvelio-get: " << text << "\n" << std::flush;
}

void CliDownload::Poll() {
    // During a wait the engine still reports StateError. Without this test, another Poll would
    // count a second failure and use up the next delay.
    if (finished_ || waitingToResume_) return;
    switch (download_->State()) {
    case engine::StateComplete:
        Complete();
        break;
    case engine::StateError:
        // A download that keeps moving is never given up.
        if (download_->BitsDownload() > bytesAtResume_) resumes_ = 0;
        // If the last resume started at 500 bytes and the failure came at 800, resumes_ is back at
        // 0 and the wait is 1 s again. With no new byte, the five delays are used in turn and the
        // next failure gives up "after 5 attempts".
        if (Retryable() && resumes_ < static_cast<int>(std::size(kResumeDelays))) {
            ScheduleResume();
        } else {
            Fail(Retryable() ? "gave up after " + std::to_string(resumes_) + " attempts without a new byte"
                             : std::string{});
        }
        break;
    case engine::StateCancelled:
        Fail("the download was cancelled");
        break;
    default:
        break;
    }
}

// Decides whether waiting could help. When the engine reports neither AceptBytesRange nor
// Continuable, no error is retried, whatever its number.
bool CliDownload::Retryable() const {
    if (!download_->AceptBytesRange() && !download_->Continuable()) return false;
    const std::int32_t number = download_->LastErrorNumber();
    // The disk or the file, not the network: waiting mends nothing.
    if (platform::KindOf(number) == platform::ErrorKind::Write || number == engine::ErrFileChanged) return false;
    // A 4xx is the server's last word, but for a timeout (408) and too many requests (429).
    return !(platform::IsHttpStatus(number) && number / 100 == 4 && number != 408 && number != 429);
}

void CliDownload::Complete() {
    // The last step decides: the file still at its path, whole, flushed and closed.
    download_->CloseFile();
    // CloseFile can turn a complete download into a failed one, so the state is read again after
    // it; nothing is announced before this test passes.
    if (download_->State() != engine::StateComplete) {
        Fail({});
        return;
    }
    ShowProgress(true);
    const std::string path = FilePath();
    if (options_.checksum) {
        std::string error;
        // Reads the finished file back from disk, so the check covers what was stored and not only
        // what was received. The event loop stands still meanwhile.
        const std::optional<std::string> digest = FileDigestHex(path, options_.checksum->algorithm, &error);
        if (!digest) {
            streams_.err << "parvelio-get: " << error << "\n";
            Finish(kExitWrite);
            return;
        }
        // The file stays: it is whole as the server sent it, and the user
        // decides what a mismatch means.
        if (*digest != options_.checksum->hex) {
            streams_.err << "parvelio-get: " << options_.checksum->algorithm << " checksum mismatch for " << path
                         << ": expected " << options_.checksum->hex << ", got " << *digest << " (the file is kept)\n";
            Finish(kExitChecksum);
            return;
        }
    }
    streams_.out << path << "\n" << std::flush;
    // The flush above forces the write out, so a full disk or a closed output shows here and not
    // after a status of 0.
    if (!streams_.out) {
        streams_.err << "parvelio-get: " << path << " is complete, but its path could not be written to standard output\n";
        Finish(kExitWrite);
        return;
    }
    Finish(kExitComplete);
}

// No slash is added, so the destination must end in one, as the folder handed to Download does.
std::string CliDownload::FilePath() const { return download_->Destination() + download_->FileName(); }

void CliDownload::ScheduleResume() {
    waitingToResume_ = true;
    // Takes the delay, then counts: with resumes_ at 2 it waits 4 s and leaves 3. Poll has checked
    // that the index is within the table.
    const int delay = kResumeDelays[resumes_++];
    if (streams_.showProgress) {
        ShowProgress(false);
        const FailureReport report = DescribeFailure(download_->LastErrorNumber(), download_->LastErrorDescription(),
                                                     download_->URL(), FilePath());
        streams_.err << "\nparvelio-get: " << report.message << "; resuming in " << delay << " s\n";
        // The message ended its own line, so there is no progress line left for ClearProgressLine
        // to wipe.
        shownWidth_ = 0;
    }
    resumeTimer_->SetInterval(delay * resumeSecondMilliseconds);
    resumeTimer_->SetEnabled(true);
}

// The error, the path and the URL are copied before StopKeeping, because cancelling or closing
// acts on the same engine object and could replace them.
void CliDownload::Fail(const std::string& note) {
    const std::int32_t number = download_->LastErrorNumber();
    const std::string description = download_->LastErrorDescription();
    const std::string path = download_->FileName().empty() ? std::string{} : FilePath();
    const std::string url = download_->URL().empty() ? options_.url : download_->URL();
    // Bytes fetched stay with their control file, which tells them from a
    // whole file; a download that wrote nothing leaves nothing.
    const bool kept = StopKeeping();
    ClearProgressLine();
    // The engine gave no reason, so the note stands alone, or a general sentence with the URL's
    // password masked.
    if (number == 0 && description.empty()) {
        streams_.err << "parvelio-get: " << (note.empty() ? "the download of " + engine::MaskPassword(url) + " failed" : note)
                     << "\n";
        Finish(kExitFailed);
        return;
    }
    const FailureReport report = DescribeFailure(number, description, url, path);
    streams_.err << "parvelio-get: " << report.message;
    if (!note.empty()) streams_.err << " (" << note << ")";
    streams_.err << "\n";
    if (kept && !download_->ControlFilePath().empty())
        streams_.err << "parvelio-get: " << path << " and its control file are kept: the same command continues the download\n";
    if (options_.verbose) streams_.err << "parvelio-get: engine error " << number << ": " << description << "\n";
    Finish(report.exitStatus);
}

void CliDownload::ClearProgressLine() {
    // Return to the first column and erase to the end of the line. With nothing shown, no escape
    // codes are written, which keeps redirected output plain.
    if (shownWidth_ > 0) streams_.err << "\r\x1b[K";
    shownWidth_ = 0;
}

// Splits one header block into lines marked with the connection, counted from 1, and a direction.
// "HTTP/1.1 200 OK\r\n\r\n" on connection 0 prints just "[1] < HTTP/1.1 200 OK", as the blank line
// is skipped.
void CliDownload::Trace(int connection, const std::string& header) {
    ClearProgressLine();
    const bool response = header.starts_with("HTTP/");
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find('\n', start);
        // A last line without a line feed runs to the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (line.empty()) continue;
        streams_.err << "[" << connection + 1 << "] " << (response ? "< " : "> ") << line << "\n";
    }
    streams_.err << std::flush;
}

// Only records the outcome and stops the timers; Run leaves its loop once the current RunOnce
// returns.
void CliDownload::Finish(int exitStatus) {
    finished_ = true;
    exitStatus_ = exitStatus;
    if (pollTimer_) pollTimer_->SetEnabled(false);
    if (resumeTimer_) resumeTimer_->SetEnabled(false);
}

void CliDownload::ShowProgress(bool final) {
    DownloadFigures figures;
    figures.state = download_->State();
    figures.percentage = download_->Percentage();
    figures.bytesPerSecond = download_->GetLastBufferSize();
    figures.received = download_->BitsDownload();
    figures.totalSize = download_->TotalSize();
    figures.serverWaitSeconds = download_->ServerWaitSeconds();
    const std::string line = statusLine_.Compose(figures);
    if (!streams_.showProgress) return;
    // The new line is drawn over the old one, and the erase removes what a longer old line leaves
    // on the right.
    streams_.err << "\r" << line << "\x1b[K";
    if (final) streams_.err << "\n";
    streams_.err << std::flush;
    // A final line has been closed with a line feed and must stay on screen, so it counts as not
    // shown.
    shownWidth_ = final ? 0 : line.size();
}

}  // namespace cli
