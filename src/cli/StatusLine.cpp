/*
 * Builds the progress line from one poll's figures, remembering only the last time remaining
 * between calls, so polls must be passed in order.
 */
#include "cli/StatusLine.h"

#include "engine/DownloadState.h"
#include "texts/TextFormats.h"

namespace cli {

std::string StatusLine::Compose(const DownloadFigures& f) {
    const bool downloading = f.state == engine::StateDownloading;
    // With 1000 bytes in total, 400 received and 100 a second, SecondsRemaining is given 600 and
    // 100. A speed of 0 skips this and keeps the previous text.
    if (downloading && f.bytesPerSecond != 0) {
        timeRemaining_ = f.totalSize != 0
                             ? texts::FormatTimeRemaining(texts::SecondsRemaining(f.totalSize - f.received, f.bytesPerSecond))
                             : "Desconocido";
    }
    // Cleared so that a resumed download does not start with an old estimate.
    if (!downloading) timeRemaining_.clear();

    std::string line = texts::StateWord(f.state);
    const bool showsBar = f.state != engine::StateCancelled && f.state != engine::StateError &&
                          f.state != engine::StateStopped;
    if (showsBar) line += "  " + std::to_string(f.percentage) + "%";
    if (downloading) {
        line += "  " + texts::FormatKbPerSecond(f.bytesPerSecond);
        if (!timeRemaining_.empty()) line += "  " + timeRemaining_;
    }
    line += "  " + texts::GetFormatSizeFile(f.received);
    if (f.totalSize != 0) line += " de " + texts::GetFormatSizeFile(f.totalSize);
    // Without it a download that waits on the server's word looks stuck.
    if (f.serverWaitSeconds > 0) line += "  " + texts::ServerWaitText(f.serverWaitSeconds);
    return line;
}

}  // namespace cli
