#include "mainwindow/qt/UrlBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>


namespace mainwindow::qt {

UrlBox::UrlBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);  // Qt gives an editable box an inline completer
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!picking_) return;
        picking_ = false;
        Act(UrlBoxInput::PickFromList, itemText(index));
    });
}

void UrlBox::showPopup() {
    WatchList();
    picking_ = false;
    QComboBox::showPopup();
}

// The list's own handling (of the key at its shortcut check) closes it and raises `activated` within the same
// event, after this filter has seen the event go by; the flag is dropped once
// that event is over, so a release or Enter that the list ignores picks nothing.
bool UrlBox::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* list = view();
    const bool onList = watched == list || watched == list->viewport();
    if (onList) {
        bool pick = false;
        if (event->type() == QEvent::MouseButtonRelease && watched == list->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            pick = mouse->button() == Qt::LeftButton && list->indexAt(mouse->position().toPoint()).isValid();
        } else if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            pick = (key == Qt::Key_Return || key == Qt::Key_Enter) && list->currentIndex().isValid();
        }
        if (pick) {
            picking_ = true;
            QTimer::singleShot(0, this, [this] { picking_ = false; });
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void UrlBox::WatchList() {
    if (watching_) return;
    watching_ = true;
    // Installed after the list's own filter, so this one sees each event first.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
}

void UrlBox::wheelEvent(QWheelEvent* event) {
    Act(UrlBoxInput::WheelTurn, currentText());
    event->accept();  // taken here: it neither turns the entries nor scrolls the window
}

void UrlBox::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!plain) break;
        Act(UrlBoxInput::ArrowKeyOnClosedBox, currentText());
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Act(UrlBoxInput::EnterOnText, currentText());
        event->accept();
        return;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void UrlBox::Act(UrlBoxInput input, const QString& text) {
    switch (UrlBoxActionFor(input)) {
    case UrlBoxAction::OpenList:
        showPopup();
        break;
    case UrlBoxAction::StartPicked:
        emit picked(text);
        break;
    case UrlBoxAction::StartTyped:
        emit entered(text);
        break;
    case UrlBoxAction::Nothing:
        break;
    }
}

}  // namespace mainwindow::qt
