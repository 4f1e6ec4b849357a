// What the main window's logic asks of the window around it. The Qt window
// provides these; tests record them.
#pragma once

#include <string>

#include "mainwindow/ToolbarModel.h"

namespace mainwindow {

class Form1Services {
public:
    virtual ~Form1Services() = default;

    // Appends the new row's picture (the connecting state's) to the list's
    // image list under key, attaching that image list to the list the first
    // time; returns the picture's 1-based position.
    virtual int AddRowPicture(const std::string& key) = 0;
    // Replaces the picture under key with the small icon for a file of that
    // name (the file need not exist).
    virtual void ReplaceRowPicture(const std::string& key, const std::string& path) = 0;
    // Replaces the picture under key with the picture of a download state.
    virtual void ShowStatePicture(const std::string& /*key*/, int /*state*/) {}
    virtual std::string FileTypeName(const std::string& path) = 0;

    virtual void Beep() = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetTimerInterval(int milliseconds) = 0;  // 0 stops the refresh timer
    // Shows the toolbar's buttons as given and sizes each to its caption.
    virtual void ShowToolbar(const ToolbarModel& toolbar) = 0;
    // Lets pending window work run (it may re-enter the logic).
    virtual void DoEvents() = 0;
    virtual void OpenWithShell(const std::string& path) = 0;
    virtual void ShowMessage(const std::string& text) = 0;  // information box titled "Parvelio"
    // A yes-or-no question titled "Parvelio"; true for yes. Without a window
    // to ask in, the answer is no: nothing is deleted unasked.
    virtual bool Confirm(const std::string& /*question*/) { return false; }
    virtual void CopyText(const std::string& /*text*/) {}  // to the clipboard
    // A download ended through the network: complete (failure empty) or
    // failed ("Error: ..."). The window tells the desktop; a completion beeps
    // where there is nothing to tell it with.
    virtual void DownloadEnded(const std::string& /*name*/, const std::string& /*url*/, const std::string& failure) {
        if (failure.empty()) Beep();
    }
    // The download under key is about to be released (cleared from the
    // list): whatever still shows it must let it go now.
    virtual void ReleasingDownload(const std::string& /*key*/) {}
};

}  // namespace mainwindow
