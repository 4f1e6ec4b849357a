/*
 * Tries the platform's opener first and examines the path only after a failure, so that the
 * message can tell a missing file from one without a program.
 */
#include "mainwindow/OpenOrExplain.h"

#include <sys/stat.h>

#include "platform/MessageBox.h"
#include "platform/Shell.h"

namespace mainwindow {

std::string CannotOpenText(const std::string& path, bool exists) {
    if (!exists) return "No se encuentra \"" + path + "\".";
    return "No hay ningún programa para abrir \"" + path + "\".";
}

bool OpenOrExplain(const std::string& path) {
    if (platform::OpenWithAssociatedProgram(path)) return true;
    struct stat info {};
    // An empty path counts as missing.
    const bool exists = !path.empty() && ::stat(path.c_str(), &info) == 0;
    platform::ShowMessageBox(CannotOpenText(path, exists), "Parvelio");
    return false;
}

}  // namespace mainwindow
