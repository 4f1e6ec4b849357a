/*
 * Turns one JSON frame into a HostMessage and builds the JSON answers. ReadHostMessage checks the
 * shape first, then the field types, then the URL, and lastly passes the finished request to
 * WhyNotHanded; the first failure returns through Refuse. The reply functions share Compact, and
 * each sets "kind" and "ok".
 */
#include "nativehost/qt/HostMessage.h"

#include <QJsonDocument>
#include <QJsonValue>

#include "ParvelioVersion.h"

namespace nativehost::qt {

namespace {

// kind stays at its default, Refused, so setting the reason is enough.
HostMessage Refuse(const QString& why) {
    HostMessage message;
    message.refusal = why;
    return message;
}

// An optional text field: absent and null are empty; any other type is an error.
bool TextField(const QJsonObject& object, const char* name, std::string* value) {
    // *value is written only for a string, so the caller's string must start out empty for an
    // absent field to read as empty.
    const QJsonValue field = object.value(QLatin1String(name));
    if (field.isUndefined() || field.isNull()) return true;
    if (!field.isString()) return false;
    *value = field.toString().toStdString();
    return true;
}

QByteArray Compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

HostMessage ReadHostMessage(const QByteArray& frame) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
    if (error.error != QJsonParseError::NoError) return Refuse("not JSON");
    if (!document.isObject()) return Refuse("not a JSON object");
    const QJsonObject object = document.object();
    const QJsonValue kind = object.value("kind");
    if (!kind.isString()) return Refuse("no kind");
    // A hello returns before the download fields are looked at, so whatever else it carries is
    // ignored.
    if (kind.toString() == "hello") {
        HostMessage message;
        message.kind = MessageKind::Hello;
        return message;
    }
    if (kind.toString() != "download") return Refuse("unknown kind");

    std::string url, referrer, userAgent, cookies, name;
    // TextField lets an absent or null field through, so the one required field is tested for
    // itself first.
    if (!object.value("url").isString()) return Refuse("no URL");
    if (!TextField(object, "url", &url) || !TextField(object, "referrer", &referrer) ||
        !TextField(object, "userAgent", &userAgent) || !TextField(object, "cookies", &cookies) ||
        !TextField(object, "name", &name))
        return Refuse("a field is not text");
    if (!nativehost::IsHttpUrl(url)) return Refuse("the URL is not an http or https URL");

    HostMessage message;
    message.kind = MessageKind::Download;
    message.download.url = url;
    message.download.fileName = name;
    // The referrer a page of another scheme gave (file:, about:) means nothing to the server.
    if (nativehost::IsHttpUrl(referrer)) message.download.headers.push_back("Referer: " + referrer);
    // The text is joined unchecked here; a line break inside it is caught by IsHeaderField through
    // WhyNotHanded below, which refuses the whole message.
    if (!userAgent.empty()) message.download.headers.push_back("User-Agent: " + userAgent);
    if (!cookies.empty()) message.download.headers.push_back("Cookie: " + cookies);
    // Runs after the headers are built because its size limit counts them with their names: a
    // cookie "a=1" adds 11 bytes as "Cookie: a=1".
    const std::string why = nativehost::WhyNotHanded(message.download);
    if (!why.empty()) return Refuse(QString::fromStdString(why));
    return message;
}

QByteArray HelloReply(bool windowOpen) {
    // "ok" is true even when no window is open; "window" carries that answer.
    return Compact({{"kind", "hello"}, {"ok", true}, {"window", windowOpen}, {"version", PARVELIO_VERSION}});
}

QByteArray StartingReply() { return Compact({{"kind", "starting"}, {"ok", true}}); }

QByteArray DownloadReply(bool taken, const QString& why) {
    QJsonObject reply{{"kind", "download"}, {"ok", taken}};
    // "error" is present only in a reply whose "ok" is false.
    if (!taken) reply.insert("error", why);
    return Compact(reply);
}

QByteArray RefusalReply(const QString& why) { return Compact({{"kind", "refused"}, {"ok", false}, {"error", why}}); }

}  // namespace nativehost::qt
