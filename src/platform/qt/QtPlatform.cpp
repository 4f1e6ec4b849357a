/*
 * Installs the shell hooks and fills the colour table on construction, then refills it whenever
 * the application object reports a new palette. The filter returns false, so the events it sees
 * still reach their receivers.
 */
#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QEvent>

#include "platform/qt/QtEventLoopBridge.h"
#include "platform/qt/QtShell.h"
#include "platform/qt/QtSystemColors.h"

namespace platform::qt {

QtPlatform::QtPlatform() : bridge_(std::make_unique<QtEventLoopBridge>()) {
    InstallShellHooks();
    FillSystemColors(QApplication::palette());
    qApp->installEventFilter(this);
}

QtPlatform::~QtPlatform() {
    if (qApp) qApp->removeEventFilter(this);
    RemoveShellHooks();
}

bool QtPlatform::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        FillSystemColors(QApplication::palette());
    return false;
}

}  // namespace platform::qt
