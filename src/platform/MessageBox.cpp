/*
 * Passes a message to the installed hook or, while none is set, prints title and text to standard
 * error; one program-wide hook serves all callers.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void ShowMessageBox(const std::string& text, const std::string& title) {
    if (Hook()) {
        Hook()(text, title);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace platform
