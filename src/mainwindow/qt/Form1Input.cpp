// What reaches the window from the keyboard, the mouse's context menu, the
// clipboard and drops: the list's keys and menu, and URLs pasted or dragged in.
#include "mainwindow/qt/Form1.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolTip>
#include <algorithm>

#include "listview/qt/QtListView.h"
#include "mainwindow/qt/Form1Shared.h"
#include "mainwindow/qt/QtListMouse.h"

namespace mainwindow::qt {

using form1::Qs;

// Returning true ends the event here, while false or the base class call lets the widget handle it
// itself. Key presses are watched on ListView1, but resizes, context menus and tool tips on its
// viewport. The listViewport_ tests skip all list handling while that pointer is null.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The step is clamped to 1..10: Up at 10 gives 11, cut back to 10, and Down at 1 stays
            // at 1. The key is taken even when the count does not change.
            SetConnectionCount(std::clamp(ConnectionCount() + (key == Qt::Key_Up ? 1 : -1), 1, 10));
            return true;
        }
    }
    // Leaving the box replaces whatever was typed with the count in force. The event is not taken,
    // so the box still sees its focus go.
    if (watched == Text1 && event->type() == QEvent::FocusOut) Text1->setText(QString::number(ConnectionCount()));
    if (listViewport_ && watched == listViewport_ && event->type() == QEvent::Resize) FitLastColumn();
    if (listViewport_ && watched == listViewport_ && event->type() == QEvent::ContextMenu) {
        ShowListMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    if (listViewport_ && watched == ListView1 && event->type() == QEvent::KeyPress)
        return ListKeyPressed(static_cast<QKeyEvent*>(event));
    if (listViewport_ && watched == listViewport_ && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // An empty text means there is nothing to tell about this row, so a tip left from another
        // row is hidden.
        const std::string failure = logic_->FailureOfRow(RowAt(help->pos()));
        if (failure.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), Qs(failure), ListView1->viewport());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the menu afresh from the logic's model each time, an empty caption standing for a
// separator. exec blocks in its own event loop until the menu closes, which is why the menu can
// live on the stack.
void Form1::ShowListMenu(const QPoint& globalPos) {
    QMenu menu(this);
    for (const MenuItem& item : logic_->ContextMenu()) {
        if (item.caption.empty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(Qs(item.caption));
        action->setEnabled(item.enabled);
        // Copied for the lambda, because item is out of scope by the time the action fires.
        const ListCommand command = item.command;
        connect(action, &QAction::triggered, this, [this, command] {
            logic_->RunListCommand(command);
            SaveListIfChanged();
        });
    }
    menu.exec(globalPos);
}

// Returns whether the key was taken; false leaves it to the list's own handling. The shortcuts
// that need modifiers are tested first, since the modifier check further down turns such keys
// away.
bool Form1::ListKeyPressed(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        StartUrlsIn(QGuiApplication::clipboard()->text());
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {  // the selected row's URL, its password masked
        logic_->RunListCommand(ListCommand::CopyUrl);
        return true;
    }
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        const int row = store_.SelectedRow();
        // RowRect gives viewport coordinates, as does the fixed point used when no row is
        // selected; both are mapped to the screen for the menu.
        const QPoint at = row >= 0 ? ListView1->RowRect(row).center() : QPoint(Px(600), Px(150));
        ShowListMenu(ListView1->viewport()->mapToGlobal(at));
        return true;
    }
    // The keypad flag is let through so that the keypad's Enter, + and - work; Ctrl+Delete, for
    // one, goes no further.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    if (ExpandKey(event->key())) return true;
    ListKey key = ListKey::Other;
    switch (event->key()) {
    case Qt::Key_Delete: key = ListKey::Delete; break;
    case Qt::Key_Space: key = ListKey::Space; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: key = ListKey::Enter; break;
    default: return false;
    }
    const bool taken = logic_->KeyOnList(key);
    // Runs even when the key was not taken.
    SaveListIfChanged();
    return taken;
}

bool Form1::ExpandKey(int key) {
    // As tree views do: + or Right opens a download's connection rows, - or Left closes them.
    const bool open = key == Qt::Key_Plus || key == Qt::Key_Right;
    const bool close = key == Qt::Key_Minus || key == Qt::Key_Left;
    const int row = store_.SelectedRow();
    if ((!open && !close) || row < 0) return false;
    int indent = 0;
    // The store counts rows from 0 and this call from 1, so selected row 0 is asked for as 1. It
    // also fills indent, which the handlers need along with the 0-based row.
    const int mark = rows_.GetStateAndIndent(row + 1, indent);
    if (open && mark == ExpandMark) {
        mouse_->Handlers().ExpandConnections(row, indent);
        return true;
    }
    if (close && mark == CollapseMark) {
        mouse_->Handlers().CollapseConnections(row, indent);
        return true;
    }
    // Right and Left are given back when the row has no matching mark, so the list can still use
    // them.
    return key == Qt::Key_Plus || key == Qt::Key_Minus;  // taken, with nothing to do
}

// Pasted and dropped text both end here. Each URL found becomes a request with no header lines and
// no name.
void Form1::StartUrlsIn(const QString& text) {
    std::vector<AddRequest> requests;
    for (std::string& url : UrlsInText(text.toStdString())) requests.push_back({std::move(url), {}, {}});
    AddUrls(requests);
}

namespace {

// The URLs a drag carries: a browser's links (remote ones; a dragged local
// file is no download), else its plain text.
QString DroppedText(const QMimeData* data) {
    // Once the drag has a URL list, its plain text is not looked at: a local file dragged alone
    // yields an empty string, and one file among two links yields just the two links.
    if (data->hasUrls()) {
        QStringList lines;
        for (const QUrl& url : data->urls())
            if (!url.isLocalFile() && !url.scheme().isEmpty()) lines << url.toString();
        return lines.join('\n');
    }
    return data->hasText() ? data->text() : QString();
}

}  // namespace

// Qt sends the move and drop events only after an accepted enter, so a drag without a usable URL
// is turned away at the window's edge.
void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!UrlsInText(DroppedText(event->mimeData()).toStdString()).empty()) event->acceptProposedAction();
}

// No second search for URLs, as the enter event has already settled that.
void Form1::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void Form1::dropEvent(QDropEvent* event) {
    const QString text = DroppedText(event->mimeData());
    if (UrlsInText(text.toStdString()).empty()) return;
    event->acceptProposedAction();
    StartUrlsIn(text);
}

}  // namespace mainwindow::qt
