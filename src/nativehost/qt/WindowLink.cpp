/*
 * Finds, starts and calls the window program over the session bus. When WindowOpen says no, the
 * caller gets a path from WindowProgram, passes it to StartWindow and lets WaitForWindow poll
 * until the bus name appears; only then can HandToWindow expect an answer.
 */
#include "nativehost/qt/WindowLink.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mainwindow/SessionBusNames.h"

namespace nativehost::qt {

bool WindowOpen(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    // A query that fails yields false, so it reads as no window.
    return bus.interface()->isServiceRegistered(mainwindow::kBusService).value();
}

bool HandToWindow(const QDBusConnection& bus, const mainwindow::AddRequest& download, QString* why) {
    QDBusMessage call = QDBusMessage::createMethodCall(mainwindow::kBusService, mainwindow::kBusPath,
                                                       mainwindow::kBusService, "Download");
    QStringList headers;
    for (const std::string& field : download.headers) headers << QString::fromStdString(field);
    call << QString::fromStdString(download.url) << headers << QString::fromStdString(download.fileName);
    // Blocks for up to 15 seconds; a timeout comes back as an error message, not a ReplyMessage.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 15000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *why = "the window did not answer";
        return false;
    }
    // A reply without arguments gives an invalid QVariant, which reads as false and so as a
    // refusal.
    if (reply.arguments().value(0).toBool()) return true;
    *why = "the window refused the download";
    return false;
}

bool StartWindow(const QString& program) {
    // Encoded before the fork so that the child need not allocate memory between fork and exec.
    const QByteArray path = QFile::encodeName(program);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The middle child leads a new session and leaves at once, so that
        // the window is nobody's child here and outlives the browser's pipe.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // If null is itself 0, 1 or 2, closing it would take away a standard stream just set
            // up.
            if (null > 2) ::close(null);
        }
        ::execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // True says only that the middle child exited cleanly. A failed exec happens in the
    // grandchild, and shows when WaitForWindow runs out of time.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WaitForWindow(const QDBusConnection& bus, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The bus is asked before the deadline is tested, so even a timeout of 0 gets one look.
    while (!WindowOpen(bus)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

QString WindowProgram(const QString& hostFolder) {
    const QDir folder(hostFolder);
    // The neighbouring program wins over the installed one. For a host in /usr/lib/host the second
    // candidate resolves to /usr/bin/parvelio.
    for (const QString& candidate : {folder.filePath("parvelio"), folder.filePath("../../bin/parvelio")}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return info.canonicalFilePath();
    }
    return {};
}

}  // namespace nativehost::qt
