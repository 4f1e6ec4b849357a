// The host's side of the session bus: whether the window is open, starting
// it when it is not, and handing it a download.
#pragma once

#include <QDBusConnection>
#include <QString>

#include "mainwindow/AddRequest.h"
#include "nativehost/DownloadChecks.h"

namespace nativehost::qt {

bool WindowOpen(const QDBusConnection& bus);
// Hands download over and waits for the window's answer; false, with why,
// when it did not take it.
bool HandToWindow(const QDBusConnection& bus, const mainwindow::AddRequest& download, QString* why);
// Starts the window program on its own, outside the browser's process group
// and away from the host's stdin and stdout, which belong to the browser.
bool StartWindow(const QString& program);
// Waits, at most timeoutMs, for the window to appear on bus.
bool WaitForWindow(const QDBusConnection& bus, int timeoutMs);
// The window program beside this one (a build folder) or in the bin folder
// of the prefix this one is installed under; empty when there is none.
QString WindowProgram(const QString& hostFolder);

}  // namespace nativehost::qt
