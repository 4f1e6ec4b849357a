// The mouse handlers of the download list on its Qt view: the view's press,
// move, click and double-click reach ListMouse, which gets the wait cursor,
// the pointer, the shell and the pending events from here. The popup is the
// owner's (the main window holds Form2): it is reached through two hooks.
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "mainwindow/ListMouse.h"
#include "mainwindow/ListMouseServices.h"

namespace listview::qt {
class QtListView;
}

namespace mainwindow::qt {

class QtListMouse : private ListMouseServices {
public:
    using ShowInfoHook = std::function<void(platform::WindowHandle list, DownloadEntry& download, const std::string& key)>;
    using ClosePopupHook = std::function<void()>;

    // Takes over the view's mouse handlers (and gives them back when it goes
    // first); downloads must outlive it.
    QtListMouse(listview::qt::QtListView& view, const Downloads& downloads, std::string downloadsFolder,
                std::function<void(int row)> verificState, ShowInfoHook showInfo = {},
                ClosePopupHook closePopup = {});
    ~QtListMouse() override;
    QtListMouse(const QtListMouse&) = delete;
    QtListMouse& operator=(const QtListMouse&) = delete;

    ListMouse& Handlers() { return mouse_; }

private:
    void ShowInfo(platform::WindowHandle list, DownloadEntry& download, const std::string& key) override;
    void ClosePopup() override;
    void OpenWithShell(const std::string& path) override;
    void SetWaitCursor() override;
    void RestoreCursor() override;
    void DoEvents() override;
    void CursorPosition(int& x, int& y) const override;

    QPointer<listview::qt::QtListView> view_;  // the view may go first
    ShowInfoHook showInfo_;
    ClosePopupHook closePopup_;
    ListMouse mouse_;
};

}  // namespace mainwindow::qt
