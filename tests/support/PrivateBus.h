// A D-Bus daemon of the test's own, for as long as the object lives; its
// connections are named so as not to touch the session's. Its socket lies in
// a folder of its own, removed with it, so that nothing stays in /tmp.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace test {

class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty() || !folder_.isValid()) return;
        process_.start(daemon, {"--session", "--nofork", "--print-address=1",
                                "--address=unix:path=" + folder_.filePath("bus")});
        if (process_.waitForReadyRead(10000)) address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        // Ended as a session's end ends it: it removes its socket itself.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Running() const { return !address_.isEmpty(); }
    const QString& Address() const { return address_; }
    // A new connection to the bus under a name of its own.
    QDBusConnection Connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir folder_;  // outlives the daemon, which is ended first
    QProcess process_;
    QString address_;
    QStringList names_;
};

}  // namespace test
