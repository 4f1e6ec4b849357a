// The desktop's services that window-free code asks for: the beep, opening a
// file or folder with its associated program, and a file's type name. The
// window layer installs the real ones; until then the beep is silent, nothing
// opens and every type name is empty, so window-free tests can count calls
// through their own hooks.
#pragma once

#include <functional>
#include <string>

namespace platform {

using BeepHook = std::function<void()>;
using OpenHook = std::function<bool(const std::string& path)>;
using FileTypeHook = std::function<std::string(const std::string& fileName)>;

// An empty hook restores the default.
void SetBeepHook(BeepHook hook);
void SetOpenHook(OpenHook hook);
void SetFileTypeHook(FileTypeHook hook);

void MessageBeep();
// Starts the program associated with the file or folder; false when none could
// be started. Does not wait for it.
bool OpenWithAssociatedProgram(const std::string& path);
// The type name the desktop shows for a file of that name (by its extension
// alone; the file need not exist).
std::string FileTypeName(const std::string& fileName);

}  // namespace platform
