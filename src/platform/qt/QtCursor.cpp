/*
 * Pushes and pops the wait cursor on Qt's stack of override cursors, which makes calls nest.
 */
#include "platform/qt/QtCursor.h"

#include <QApplication>
#include <QCursor>

namespace platform::qt {

void SetWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void RestoreCursor() {
    if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

}  // namespace platform::qt
