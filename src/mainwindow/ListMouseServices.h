// What the mouse handlers of the download list ask of the window around them:
// the information popup, the shell, the wait cursor and the pointer. The Qt
// window provides these; tests record them.
#pragma once

#include <string>

#include "mainwindow/DownloadEntry.h"
#include "platform/Window.h"

namespace mainwindow {

class ListMouseServices {
public:
    virtual ~ListMouseServices() = default;

    // Asks the popup to show download (its picture is the one under key in the
    // list's image list); it watches list to know when the pointer leaves it.
    virtual void ShowInfo(platform::WindowHandle list, DownloadEntry& download, const std::string& key) = 0;
    virtual void ClosePopup() = 0;  // nothing when no popup is open

    // Opens the file with its associated program; failures are not reported.
    virtual void OpenWithShell(const std::string& path) = 0;

    // Nested pairs: the normal cursor comes back with the last restore.
    virtual void SetWaitCursor() = 0;
    virtual void RestoreCursor() = 0;

    // Lets pending window work run (it may re-enter the handlers).
    virtual void DoEvents() = 0;

    // The pointer's position now, in the list's client pixels.
    virtual void CursorPosition(int& x, int& y) const = 0;
};

}  // namespace mainwindow
