#include "platform/qt/QtEventLoopBridge.h"

#include <QCoreApplication>

#include "platform/EventLoop.h"

namespace platform::qt {

QtEventLoopBridge::QtEventLoopBridge(QObject* parent)
    : QObject(parent), notifier_(EventLoop::Instance().fd(), QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, &QtEventLoopBridge::OnReady);
    EventLoop::Instance().SetDoEventsHook([] {
        QCoreApplication::processEvents();
        EventLoop::Instance().DispatchReady();
    });
}

QtEventLoopBridge::~QtEventLoopBridge() { EventLoop::Instance().SetDoEventsHook({}); }

// Never blocks: the descriptor is level-triggered, so whatever DispatchReady
// leaves for later keeps it readable and the notifier fires again.
void QtEventLoopBridge::OnReady() { EventLoop::Instance().DispatchReady(); }

}  // namespace platform::qt
