// The window on the session bus, tried on a private bus of the test's own:
// notifications reach a notification service, a second start reaches the window.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include "support/PrivateBus.h"
#include "mainwindow/qt/DesktopNotifier.h"
#include "mainwindow/qt/SingleInstance.h"
#include "support/QtTestPlatform.h"

namespace {

// The service's one method, as the desktop's notification daemons offer it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received;

public slots:
    // The parameter types form the D-Bus signature susssasa{sv}i, which a call has to match for Qt
    // to pick this slot. Q_SCRIPTABLE is needed because the object is registered with
    // ExportScriptableSlots.
    Q_SCRIPTABLE uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                             const QStringList&, const QVariantMap&, int) {
        // Joined into one string, so a single comparison covers the application name, the summary
        // and the body.
        received << app + "|" + summary + "|" + body;
        return 1;
    }
};

}  // namespace

TEST(DesktopNotifier, TellsAServiceOnTheBusAndSaysWhenThereIsNone) {
    testsupport::QtTestPlatform();
    test::PrivateBus bus;
    if (!bus.Running()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection client = bus.Connect("parvelio-test-client");
    ASSERT_TRUE(client.isConnected());
    EXPECT_FALSE(mainwindow::qt::DesktopNotifier::Notify("Descarga completa", "a.iso", client));  // nobody listens

    QDBusConnection service = bus.Connect("parvelio-test-service");
    FakeNotifications notifications;
    // The object goes up before the name: once the name is owned a caller may send at once, and
    // something must be there to take the call.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &notifications,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));
    EXPECT_TRUE(mainwindow::qt::DesktopNotifier::Notify("Descarga fallida", "b.iso\nError: x", client));
    // The slot runs from this thread's event loop, so the loop is turned until the text has
    // arrived instead of reading it straight after the call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notifications.received.isEmpty(); }, 10000));
    EXPECT_EQ(notifications.received, QStringList{"Parvelio|Descarga fallida|b.iso\nError: x"});
    // The fake is a local that dies before the bus does, so it is taken off the connection while
    // it still exists.
    service.unregisterObject("/org/freedesktop/Notifications");
}

TEST(SingleInstance, ASecondStartHandsItsUrlsToTheWindowOpen) {
    testsupport::QtTestPlatform();
    test::PrivateBus bus;
    if (!bus.Running()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection first = bus.Connect("parvelio-test-first");
    QDBusConnection second = bus.Connect("parvelio-test-second");
    EXPECT_FALSE(mainwindow::qt::SingleInstance::HandOver({"http://127.0.0.1/a"}, second));  // no window yet

    QStringList opened;
    {
        // The inner block sets the window's lifetime. Leaving it has to free the name on the bus,
        // which the last HandOver relies on to return false.
        mainwindow::qt::SingleInstance window([&](const QStringList& urls) { opened << urls; }, first);
        ASSERT_TRUE(window.Registered());
        // The first connection already owns the name, so this registration has to fail. It must
        // not take the name over either: the URLs handed over next still reach the first window's
        // handler.
        mainwindow::qt::SingleInstance another({}, second);
        EXPECT_FALSE(another.Registered());
        EXPECT_TRUE(
            mainwindow::qt::SingleInstance::HandOver({"http://127.0.0.1/a", "http://127.0.0.1/b"}, second));
        EXPECT_EQ(opened, (QStringList{"http://127.0.0.1/a", "http://127.0.0.1/b"}));  // taken before the answer
    }
    EXPECT_FALSE(mainwindow::qt::SingleInstance::HandOver({"http://127.0.0.1/c"}, second));  // gone with its window
}

#include "SessionBusTest.moc"
