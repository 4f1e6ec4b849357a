// Notifications reach a notification service on a private bus of the test's own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include "mainwindow/qt/DesktopNotifier.h"
#include "support/QtTestPlatform.h"

namespace {

// The service's one method, as the desktop's notification daemons offer it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                             const QStringList&, const QVariantMap&, int) {
        received << app + "|" + summary + "|" + body;
        return 1;
    }
};

}  // namespace

TEST(DesktopNotifier, TellsAServiceOnTheBusAndSaysWhenThereIsNone) {
    testsupport::QtTestPlatform();
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    {
        QDBusConnection client = QDBusConnection::connectToBus(address, "parvelio-test-client");
        ASSERT_TRUE(client.isConnected());
        EXPECT_FALSE(mainwindow::qt::DesktopNotifier::Notify("Descarga completa", "a.iso", client));  // nobody listens

        QDBusConnection service = QDBusConnection::connectToBus(address, "parvelio-test-service");
        FakeNotifications notifications;
        ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &notifications,
                                           QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));
        EXPECT_TRUE(mainwindow::qt::DesktopNotifier::Notify("Descarga fallida", "b.iso\nError: x", client));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notifications.received.isEmpty(); }, 10000));
        EXPECT_EQ(notifications.received, QStringList{"Parvelio|Descarga fallida|b.iso\nError: x"});
        service.unregisterObject("/org/freedesktop/Notifications");
    }
    QDBusConnection::disconnectFromBus("parvelio-test-client");
    QDBusConnection::disconnectFromBus("parvelio-test-service");
    bus.kill();
    bus.waitForFinished(5000);
}

#include "DesktopNotifierTest.moc"
