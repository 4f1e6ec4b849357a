// Desktop notifications through the freedesktop notification service on the
// session bus, when there is one.
#pragma once

#include <QDBusConnection>
#include <string>

namespace mainwindow::qt {

class DesktopNotifier {
public:
    // Whether a notification service answers on the bus now.
    static bool Available(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // Shows one notification; false when there is no service to show it.
    static bool Notify(const std::string& summary, const std::string& body,
                       const QDBusConnection& bus = QDBusConnection::sessionBus());
};

}  // namespace mainwindow::qt
