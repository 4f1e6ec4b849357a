// What the desktop is told when a download ends: a completion or a failure,
// with the file's name (or, before it had one, its URL) and the reason.
#pragma once

#include <string>

namespace mainwindow {

struct EndedNotice {
    std::string summary;
    std::string body;
};

// failure: the row's failure text ("Error: ..."); empty for a completion.
EndedNotice NoticeFor(const std::string& name, const std::string& url, const std::string& failure);

}  // namespace mainwindow
