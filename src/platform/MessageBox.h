// The modal message box with one OK button. The window layer installs the
// real one; until then the text goes to standard error.
#pragma once

#include <functional>
#include <string>

namespace platform {

using MessageBoxHook = std::function<void(const std::string& text, const std::string& title)>;

void SetMessageBoxHook(MessageBoxHook hook);  // an empty hook restores the default
void ShowMessageBox(const std::string& text, const std::string& title);

}  // namespace platform
