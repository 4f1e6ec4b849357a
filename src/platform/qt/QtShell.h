// The desktop services on Qt: the beep, opening with the associated program
// (xdg-open through QDesktopServices), a file's type name and small icon by
// its name alone, and the message box.
#pragma once

#include <QIcon>
#include <QString>
#include <string>

class QWidget;

namespace platform::qt {

void Beep();
bool OpenWithAssociatedProgram(const std::string& path);
// By extension only; the file need not exist. An unknown extension gives the
// type name of arbitrary data and the generic file icon.
QString FileTypeName(const std::string& fileName);
QIcon FileSmallIcon(const std::string& fileName);
// The picture of a file without a better one; never null.
QIcon GenericFileIcon();

// A modal box with one OK button, over parent when given.
void ShowMessageBox(const std::string& text, const std::string& title, QWidget* parent = nullptr);

// Makes platform::MessageBeep, OpenWithAssociatedProgram, FileTypeName and
// ShowMessageBox use the functions above.
void InstallShellHooks();
void RemoveShellHooks();

}  // namespace platform::qt
