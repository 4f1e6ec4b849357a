// What the files of the main window share.
#pragma once

#include <QString>
#include <string>

namespace mainwindow::qt::form1 {

inline QString Qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace mainwindow::qt::form1
