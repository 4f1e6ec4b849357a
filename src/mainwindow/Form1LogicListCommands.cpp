// The main window's logic: the list's context menu and keys.
#include "mainwindow/Form1Logic.h"
#include "mainwindow/ShownUrl.h"

namespace mainwindow {

// The toolbar is synchronised first because the captions and enabled flags of four items are read
// from its model; without that, the menu could describe the previous selection. The three items
// without a button depend on onRow, which is true on a connection row too, since DownloadOfRow
// maps it to its download.
std::vector<MenuItem> Form1Logic::ContextMenu() {
    EnsureToolbarFollows();
    const bool onRow = DownloadOfRow(list_.SelectedRow()) != nullptr;
    auto button = [this](int position, ListCommand command) {
        const ToolbarButton& b = toolbar_.Button(position);
        return MenuItem{MenuCaption(b.caption), command, b.enabled};
    };
    return {
        button(CmdPauseResume, ListCommand::PauseResume),
        button(CmdCancel, ListCommand::Cancel),
        button(CmdOpenFile, ListCommand::Open),
        {},
        {"Copiar URL", ListCommand::CopyUrl, onRow},
        {"Abrir carpeta", ListCommand::OpenFolder, onRow},
        {"Quitar de la lista", ListCommand::Remove, onRow},
        {},
        button(CmdClear, ListCommand::Clear),
    };
}

// Synchronises the toolbar itself, as a key press gets here without the menu having been built.
// The button-backed commands then go through press, so a disabled button turns the command into a
// no-op.
void Form1Logic::RunListCommand(ListCommand command) {
    EnsureToolbarFollows();
    int row = 0;
    const DownloadEntry* d = DownloadOfRow(list_.SelectedRow(), &row);
    auto press = [this](int position) {
        if (toolbar_.Button(position).enabled) Toolbar1_ButtonClick(position);
    };
    switch (command) {
    case ListCommand::PauseResume: press(CmdPauseResume); break;
    case ListCommand::Cancel: press(CmdCancel); break;
    case ListCommand::Open: press(CmdOpenFile); break;
    case ListCommand::Clear: press(CmdClear); break;
    case ListCommand::CopyUrl:
        if (d) {
            // row is the download's row by now, even when a connection row is selected, so its key
            // finds the asked URL. Without an entry, the engine's URL is copied.
            const auto asked = askedUrls_.find(list_.Key(row));
            ui_.CopyText(ShownUrl(asked != askedUrls_.end() ? asked->second : d->URL()));
        }
        break;
    case ListCommand::OpenFolder:
        if (d) ui_.OpenWithShell(d->Destination().empty() ? folder_.Path() : d->Destination());
        break;
    case ListCommand::Remove: RemoveSelected(); break;
    case ListCommand::PasteUrls:
        break;  // the window reads its clipboard
    }
}

// True means the key belongs to the list, even if the command then did nothing because its button
// was disabled.
bool Form1Logic::KeyOnList(ListKey key) {
    switch (key) {
    case ListKey::Delete: RunListCommand(ListCommand::Remove); return true;
    case ListKey::Space: RunListCommand(ListCommand::PauseResume); return true;
    case ListKey::Enter: RunListCommand(ListCommand::Open); return true;
    default: return false;
    }
}

}  // namespace mainwindow
