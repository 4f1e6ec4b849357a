/*
 * Forwards desktop requests to replaceable hooks held in one shared struct, with a do-nothing
 * answer for an empty hook.
 */
#include "platform/Shell.h"

#include <utility>

namespace platform {
namespace {

struct Hooks {
    BeepHook beep;
    OpenHook open;
    FileTypeHook fileType;
};

// Built on first use, so hooks can be set even during static initialisation.
Hooks& Installed() {
    static Hooks hooks;
    return hooks;
}

}  // namespace

void SetBeepHook(BeepHook hook) { Installed().beep = std::move(hook); }
void SetOpenHook(OpenHook hook) { Installed().open = std::move(hook); }
void SetFileTypeHook(FileTypeHook hook) { Installed().fileType = std::move(hook); }

void MessageBeep() {
    // Calling an empty std::function would throw, hence the test.
    if (Installed().beep) Installed().beep();
}

bool OpenWithAssociatedProgram(const std::string& path) {
    return Installed().open ? Installed().open(path) : false;
}

std::string FileTypeName(const std::string& fileName) {
    return Installed().fileType ? Installed().fileType(fileName) : std::string();
}

}  // namespace platform
