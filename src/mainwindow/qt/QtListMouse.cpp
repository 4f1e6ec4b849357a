/*
 * Binds the list view's mouse callbacks to a ListMouse and serves as the set of services that
 * ListMouse calls back into. A press, move or click goes from the view through a lambda into
 * mouse_, which then asks this object for the popup, the shell, the cursor or the event loop.
 * Either the view or this object may be destroyed first.
 */
#include "mainwindow/qt/QtListMouse.h"

#include <utility>

#include "listview/qt/QtListView.h"
#include "mainwindow/OpenOrExplain.h"
#include "platform/EventLoop.h"
#include "platform/Shell.h"
#include "platform/qt/QtCursor.h"

namespace mainwindow::qt {

// mouse_ is declared last and so is built after the view pointer and the hooks, which its calls
// through *this rely on.
QtListMouse::QtListMouse(listview::qt::QtListView& view, const Downloads& downloads, std::string downloadsFolder,
                         std::function<void(int row)> verificState, ShowInfoHook showInfo,
                         ClosePopupHook closePopup)
    : view_(&view),
      showInfo_(std::move(showInfo)),
      closePopup_(std::move(closePopup)),
      mouse_(view.Store(), downloads, std::move(downloadsFolder), *this, std::move(verificState)) {
    view.onMouseDown = [this](int button, int shift, int x, int y) { mouse_.ListView1_MouseDown(button, shift, x, y); };
    view.onMouseMove = [this](int button, int shift, int x, int y) { mouse_.ListView1_MouseMove(button, shift, x, y); };
    view.onClick = [this] { mouse_.ListView1_Click(); };
    view.onDblClick = [this] { mouse_.ListView1_DblClick(); };
}

QtListMouse::~QtListMouse() {
    // The lambdas hold this, so they must be cleared while the view lives; the QPointer is null
    // once the view is gone.
    if (!view_) return;
    view_->onMouseDown = nullptr;
    view_->onMouseMove = nullptr;
    view_->onClick = nullptr;
    view_->onDblClick = nullptr;
}

void QtListMouse::ShowInfo(platform::WindowHandle list, DownloadEntry& download, const std::string& key) {
    if (showInfo_) showInfo_(list, download, key);
}

void QtListMouse::ClosePopup() {
    if (closePopup_) closePopup_();
}

void QtListMouse::OpenWithShell(const std::string& path) { OpenOrExplain(path); }

void QtListMouse::SetWaitCursor() { platform::qt::SetWaitCursor(); }

void QtListMouse::RestoreCursor() { platform::qt::RestoreCursor(); }

void QtListMouse::DoEvents() { platform::DoEvents(); }

void QtListMouse::CursorPosition(int& x, int& y) const {
    // Without a view, x and y keep the caller's values.
    if (!view_) return;
    const QPoint at = view_->CursorPosition();
    x = at.x();
    y = at.y();
}

}  // namespace mainwindow::qt
