#include "mainwindow/qt/DesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace mainwindow::qt {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

bool DesktopNotifier::Available(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(Service).value();
}

bool DesktopNotifier::Notify(const std::string& summary, const std::string& body, const QDBusConnection& bus) {
    if (!Available(bus)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       Service, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QStringLiteral("Parvelio") << 0u << QStringLiteral("parvelio") << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
    // Not waited for: the window goes on whatever the service does with it.
    return bus.send(call);
}

}  // namespace mainwindow::qt
