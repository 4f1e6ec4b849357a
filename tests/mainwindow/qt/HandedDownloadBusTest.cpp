// The browser's host reaches the open window as a second start does, on the
// session bus (here a private one): the request arrives whole, the window's
// answer goes back.
#include <gtest/gtest.h>

#include <QDBusMessage>

#include "support/PrivateBus.h"
#include "mainwindow/qt/SingleInstance.h"
#include "support/QtTestPlatform.h"

// Two connections to one private bus play window and host in a single process. The SingleInstance
// registered on the first takes the Download call sent from the second, and its handler both
// records the request and supplies the boolean that travels back. Calling twice with the answer
// flipped in between shows that the reply follows the handler's value and not merely the delivery.
TEST(SingleInstance, AHandedDownloadArrivesWithItsHeaderLinesAndNameAndTheAnswerGoesBack) {
    testsupport::QtTestPlatform();
    test::PrivateBus bus;
    if (!bus.Running()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection windowBus = bus.Connect("parvelio-test-window");
    QDBusConnection hostBus = bus.Connect("parvelio-test-host");
    std::vector<mainwindow::AddRequest> handed;
    bool answer = true;
    mainwindow::qt::SingleInstance window({}, windowBus, [&](const mainwindow::AddRequest& request) {
        handed.push_back(request);
        return answer;
    });
    ASSERT_TRUE(window.Registered());

    const auto call = [&](const QString& url) {
        QDBusMessage message = QDBusMessage::createMethodCall(mainwindow::kBusService, mainwindow::kBusPath,
                                                              mainwindow::kBusService, "Download");
        message << url << QStringList{"Cookie: s=1", "Referer: http://127.0.0.1/p"} << QString("a.iso");
        // The window's object lives in this same thread, so the wait has to keep the event loop
        // turning for its handler to run; a plain block would hold it up until the 10000 ms ran
        // out.
        const QDBusMessage reply = hostBus.call(message, QDBus::BlockWithGui, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toBool();
    };
    EXPECT_TRUE(call("http://127.0.0.1/a"));
    answer = false;
    EXPECT_FALSE(call("http://127.0.0.1/b"));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].url, "http://127.0.0.1/a");
    EXPECT_EQ(handed[0].headers, (std::vector<std::string>{"Cookie: s=1", "Referer: http://127.0.0.1/p"}));
    EXPECT_EQ(handed[0].fileName, "a.iso");
}
