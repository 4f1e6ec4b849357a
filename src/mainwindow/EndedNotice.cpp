/*
 * Builds the desktop notice for an ended download, putting a failure's reason on a second line
 * below the name.
 */
#include "mainwindow/EndedNotice.h"

#include "mainwindow/ShownUrl.h"

namespace mainwindow {

EndedNotice NoticeFor(const std::string& name, const std::string& url, const std::string& failure) {
    const std::string what = name.empty() ? ShownUrl(url) : name;
    if (failure.empty()) return {"Descarga completa", what};
    return {"Descarga fallida", what + "\n" + failure};
}

}  // namespace mainwindow
