// The host program itself, between frames on its stdin and a window on a
// private session bus: what it answers, what it hands over and what it logs.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstring>

#include "mainwindow/SessionBusNames.h"
#include "support/PrivateBus.h"
#include <QCoreApplication>

namespace {

// The host's answers and the fake window's calls both need Qt's loop.
void QtLoop() {
    static int argc = 1;
    static char name[] = "parvelio-host-test";
    static char* argv[] = {name, nullptr};
    // QCoreApplication refers to argc and argv for as long as it lives, so all of them are static.
    // The static pointer makes one application however many tests call this, and it is never
    // deleted.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// The window's one method the host calls, as the window offers it.
class FakeWindow : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.parvelio.Parvelio")
public:
    struct Handed {
        QString url;
        QStringList headers;
        QString name;
    };
    std::vector<Handed> handed;
    bool answer = true;

public slots:
    // As a D-Bus method this takes the signature sass and returns a boolean, so the host's call
    // has to carry its URL, header list and name in this order.
    Q_SCRIPTABLE bool Download(const QString& url, const QStringList& headers, const QString& name) {
        handed.push_back({url, headers, name});
        return answer;
    }
};

// The browser's native messaging format: four length bytes in the machine's own byte order, then
// the message. {"kind":"hello"} is 16 bytes long, so its frame has 20.
QByteArray Frame(const QByteArray& message) {
    const quint32 length = static_cast<quint32>(message.size());
    QByteArray frame(reinterpret_cast<const char*>(&length), 4);
    return frame + message;
}

// Undoes Frame for a whole run of output, one reply after another, until fewer than four bytes are
// left. A reply cut short is not read past its end: mid stops at the last byte, the parse fails
// and an empty object is stored.
std::vector<QJsonObject> Replies(QByteArray out) {
    std::vector<QJsonObject> replies;
    while (out.size() >= 4) {
        quint32 length = 0;
        std::memcpy(&length, out.constData(), 4);
        replies.push_back(QJsonDocument::fromJson(out.mid(4, length)).object());
        // Widened before the sum, which could otherwise wrap around in 32 bits.
        out.remove(0, 4 + static_cast<qsizetype>(length));
    }
    return replies;
}

// Runs the host over input with the bus given; its stdout and stderr.
std::pair<QByteArray, QByteArray> RunHost(const QString& busAddress, const QByteArray& input) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the bus address is replaced, so the host finds the test's own bus and not the user's
    // session.
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    host.setProcessEnvironment(env);
    host.start(PARVELIO_BROWSER_HOST, QStringList{});
    EXPECT_TRUE(host.waitForStarted(10000));
    host.write(input);
    // The end of input tells the host that no more frames will come; without it the wait below
    // could last its full 60 seconds.
    host.closeWriteChannel();
    // The fake window answers from this loop, so it must run while the host waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 60000));
    return {host.readAllStandardOutput(), host.readAllStandardError()};
}

}  // namespace

TEST(NativeHost, AnswersHandsDownloadsToTheWindowAndLogsRefusalsWithoutTheirContent) {
    QtLoop();
    test::PrivateBus bus;
    if (!bus.Running()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection window = bus.Connect("parvelio-host-test");
    FakeWindow fake;
    // Object first, name second, so that whoever finds the name also finds the method.
    ASSERT_TRUE(window.registerObject(mainwindow::kBusPath, &fake, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(window.registerService(mainwindow::kBusService));

    // One good greeting, one good download and three refusals, each for a different reason. Every
    // frame but the greeting carries the word "secret", so a single search of each output stream
    // shows whether any content leaked.
    const QByteArray input =
        Frame(R"({"kind":"hello"})") +
        Frame(R"({"kind":"download","url":"http://127.0.0.1:9/a.iso","cookies":"s=secret-cookie","name":"a.iso"})") +
        Frame("url=http://127.0.0.1:9/secret-path") +
        Frame(R"({"kind":"download","url":"file:///secret-file"})") +
        Frame(R"({"kind":"download","url":"http://h/a","cookies":"s=secret-cookie\r\nHost: x"})");
    const auto [out, err] = RunHost(bus.Address(), input);

    const std::vector<QJsonObject> replies = Replies(out);
    // Fatal, since the checks below index the replies; they also count on one reply for each
    // frame, in the order sent.
    ASSERT_EQ(replies.size(), 5u) << out.toStdString();
    EXPECT_EQ(replies[0].value("kind").toString(), "hello");
    EXPECT_TRUE(replies[0].value("window").toBool());
    EXPECT_EQ(replies[1].value("kind").toString(), "download");
    EXPECT_TRUE(replies[1].value("ok").toBool());
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(replies[i].value("kind").toString(), "refused") << i;

    ASSERT_EQ(fake.handed.size(), 1u);  // nothing refused reached the window
    EXPECT_EQ(fake.handed[0].url, "http://127.0.0.1:9/a.iso");
    // The cookie does reach the window whole: it is kept out of the log and the replies, not out
    // of the request.
    EXPECT_EQ(fake.handed[0].headers, QStringList{"Cookie: s=secret-cookie"});
    EXPECT_EQ(fake.handed[0].name, "a.iso");

    EXPECT_TRUE(err.contains("refused a message: not JSON")) << err.toStdString();
    EXPECT_TRUE(err.contains("refused a message: the URL is not an http or https URL"));
    EXPECT_TRUE(err.contains("refused a message: a header field is malformed"));
    EXPECT_FALSE(err.contains("secret")) << err.toStdString();
    EXPECT_FALSE(out.contains("secret"));

    // A window that refuses: the browser is told, and keeps the download.
    fake.answer = false;
    // A new host process is needed, as the first one ended with its input; the window stays
    // registered between the two.
    const auto [out2, err2] = RunHost(bus.Address(), Frame(R"({"kind":"download","url":"http://127.0.0.1:9/b"})"));
    const std::vector<QJsonObject> refused = Replies(out2);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused[0].value("ok").toBool());
    EXPECT_TRUE(err2.contains("stays with the browser"));
    window.unregisterService(mainwindow::kBusService);
}

TEST(NativeHost, ATooLongFrameIsRefusedUnreadAndEndsTheHost) {
    QtLoop();
    // The frame announces 64 MiB, yet only the 16 bytes of a valid greeting follow. The host has
    // to judge by the length alone and not wait for the rest.
    const quint32 length = 64u * 1024u * 1024u;
    QByteArray input(reinterpret_cast<const char*>(&length), 4);
    input += "{\"kind\":\"hello\"}";
    // No bus exists at this address, so the refusal has to come about without a window.
    const auto [out, err] = RunHost("unix:path=/nonexistent", input);
    const std::vector<QJsonObject> replies = Replies(out);
    // Exactly one reply: a host that read on would take the first four bytes of the greeting for
    // another length.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].value("error").toString(), "too long");
    EXPECT_TRUE(err.contains("refused a message: too long"));
}

#include "NativeHostTest.moc"
