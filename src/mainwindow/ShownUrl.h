// A URL as the window shows and copies it (the engine's masking): the password of its user
// information masked, so a secret typed into the box never reaches the list,
// the clipboard or the saved list of downloads.
#pragma once

#include <string>

namespace mainwindow {

std::string ShownUrl(const std::string& url);

}  // namespace mainwindow
