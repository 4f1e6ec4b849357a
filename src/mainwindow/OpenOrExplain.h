// Opening a downloaded file or the downloads folder with the desktop's
// program for it, and saying so in a message when that cannot be done.
#pragma once

#include <string>

namespace mainwindow {

// The message for a path that could not be opened; exists tells whether the
// path is there at all.
std::string CannotOpenText(const std::string& path, bool exists);

// Opens path through the platform's shell hook; on failure shows the message
// through the message-box hook. Returns whether it opened.
bool OpenOrExplain(const std::string& path);

}  // namespace mainwindow
