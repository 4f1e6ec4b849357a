/*
 * Lets one process own a name on the session bus and others pass it their URLs. A starting program
 * calls HandOver first and builds a SingleInstance only when that returns false. Calls that arrive
 * over the bus reach Open and Download, which pass them to the owner's callbacks.
 */
#include "mainwindow/qt/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace mainwindow::qt {

bool SingleInstance::HandOver(const QStringList& urls, const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(ServiceName).value()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, ServiceName, QStringLiteral("Open"));
    call << urls;
    // Waited for, so that the URLs are taken before this program ends; with
    // its own loop running, so a window of this very process could answer.
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, 5000);
    // An error reply, including the one made after 5000 ms without an answer, counts as not handed
    // over.
    return reply.type() == QDBusMessage::ReplyMessage;
}

SingleInstance::SingleInstance(std::function<void(const QStringList&)> open, const QDBusConnection& bus,
                               HandedStart handed)
    : open_(std::move(open)), handed_(std::move(handed)), bus_(bus) {
    if (!bus_.isConnected()) return;
    // The object is exported before the name is taken, so a caller that sees the name finds the
    // object there. If the name is refused, the object is withdrawn again.
    if (!bus_.registerObject(ObjectPath, this, QDBusConnection::ExportScriptableSlots)) return;
    registered_ = bus_.registerService(ServiceName);
    if (!registered_) bus_.unregisterObject(ObjectPath);
}

SingleInstance::~SingleInstance() {
    if (!registered_) return;
    bus_.unregisterService(ServiceName);
    bus_.unregisterObject(ObjectPath);
}

void SingleInstance::Open(const QStringList& urls) {
    if (open_) open_(urls);
}

bool SingleInstance::Download(const QString& url, const QStringList& headers, const QString& name) {
    // Without a callback the caller is told that nothing started.
    if (!handed_) return false;
    AddRequest request{url.toStdString(), {}, name.toStdString()};
    for (const QString& line : headers) request.headers.push_back(line.toStdString());
    return handed_(request);
}

}  // namespace mainwindow::qt
