// What the list offers beyond the toolbar: its context menu and its keys,
// both acting on the selected row through the toolbar's own commands, so a
// menu item or a key is enabled exactly when its button is.
#pragma once

#include <string>
#include <vector>

namespace mainwindow {

enum class ListCommand {
    PauseResume,   // toolbar button 1
    Cancel,        // 2
    Open,          // 3
    CopyUrl,
    OpenFolder,    // the folder the row's file is in
    Clear,         // toolbar button 5
    Remove,        // "Quitar de la lista": the row goes, a finished file stays
    PasteUrls,     // Ctrl+V: the clipboard's URLs start
};

struct MenuItem {
    std::string caption;  // empty for a separator
    ListCommand command = ListCommand::PauseResume;
    bool enabled = true;
};

enum class ListKey { Delete, Space, Enter, Paste, Other };

// The URLs in a text dropped or pasted: one a line (a browser's link list or
// plain text), blanks around them dropped, empty lines and "#" comment lines
// of a URI list skipped. A line with blanks inside is no URL and is skipped.
std::vector<std::string> UrlsInText(const std::string& text);

// The caption of a toolbar button without the blanks that size it.
std::string MenuCaption(const std::string& toolbarCaption);

}  // namespace mainwindow
