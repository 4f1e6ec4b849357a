// The mouse, the keys and the focus: presses select, the arrows and page keys
// move the selection, and the main window's handlers hear of it all.
#include "listview/qt/QtListView.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace listview::qt {

// Leaving is noted on the viewport, so moving onto the header also counts. The event still goes on
// to the base class.
bool QtListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave && onMouseLeave) onMouseLeave();
    return QAbstractScrollArea::viewportEvent(event);
}

// The codes combine as bits: Shift with Ctrl gives 1 | 2 = 3.
int QtListView::ShiftOf(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? SHIFT_SHIFT : 0) | (modifiers & Qt::ControlModifier ? SHIFT_CTRL : 0) |
           (modifiers & Qt::AltModifier ? SHIFT_ALT : 0);
}

// For the single button that caused an event; buttons without a code give 0.
int QtListView::ButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return BUTTON_LEFT;
        case Qt::RightButton:
            return BUTTON_RIGHT;
        case Qt::MiddleButton:
            return BUTTON_MIDDLE;
        default:
            return 0;
    }
}

// For all buttons held during a move: left and right together give 3.
int QtListView::ButtonsOf(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? BUTTON_LEFT : 0) | (buttons & Qt::RightButton ? BUTTON_RIGHT : 0) |
           (buttons & Qt::MiddleButton ? BUTTON_MIDDLE : 0);
}

// The selection is set before onMouseDown runs, so the handler already sees the row under the
// pointer as selected.
void QtListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        HitTestRecord record;
        record.x = pos.x();
        record.y = pos.y();
        store_.SelectRow(HitTest(record));  // a press beside the rows clears the selection
    }
    // A press of another button while the left is held clears this, and the left's release then
    // raises no click.
    pressedOnList_ = event->button() == Qt::LeftButton;
    if (onMouseDown) onMouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers()), pos.x(), pos.y());
}

void QtListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (onMouseMove) onMouseMove(ButtonsOf(event->buttons()), ShiftOf(event->modifiers()), pos.x(), pos.y());
}

void QtListView::mouseReleaseEvent(QMouseEvent* event) {
    // Decided before the flag is cleared below. A release outside the viewport is no click.
    const bool click =
        event->button() == Qt::LeftButton && pressedOnList_ && viewport()->rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) pressedOnList_ = false;
    if (click && onClick) onClick();
}

// A double-click raises no second press, only DblClick (then the release).
void QtListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // pressedOnList_ stays false after the first release, so the release that ends a double-click
    // raises no second onClick.
    if (event->button() != Qt::LeftButton) return;
    if (onDblClick) onDblClick();
}

void QtListView::keyPressEvent(QKeyEvent* event) {
    const int count = store_.RowCount();
    // Also keeps the clamp below valid, whose upper bound would be -1 for an empty list.
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // If only one of the two is set, the greater is that one; if both are negative, there is no
    // current row.
    const int current = std::max(store_.FocusedRow(), store_.SelectedRow());
    const int page = std::max(1, FullRowsPerPage());
    int target = -1;
    switch (event->key()) {
        case Qt::Key_Up:
            // Without a current row, Up goes to row 0, as Down does through -1 + 1.
            target = current < 0 ? 0 : current - 1;
            break;
        case Qt::Key_Down:
            target = current + 1;
            break;
        case Qt::Key_PageUp:
            target = current - page;
            break;
        case Qt::Key_PageDown:
            target = current + page;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // Of 5 rows with a page of 10, PageDown from row 3 aims at 13 and lands on 4.
    target = std::clamp(target, 0, count - 1);
    // The base class does not get these keys, as it would scroll by them as well.
    store_.SelectRow(target);
    store_.EnsureVisible(target);
}

void QtListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Focus moved here on purpose (Tab, a shortcut, the program), not by the
    // window becoming active: only then is the frame shown.
    const Qt::FocusReason reason = event->reason();
    keyFocus_ = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MouseFocusReason;
    viewport()->update();  // the selection's colours follow the focus
}

// keyFocus_ keeps its value here; the next focusInEvent sets it anew.
void QtListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace listview::qt
