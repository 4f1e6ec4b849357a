// One message of the extension, read and judged before anything is done
// with it: a question whether the window is there ("hello") or a download
// to hand over ("download"). Anything else is refused with a reason that
// quotes nothing of the message, so that the log never holds a cookie.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "mainwindow/AddRequest.h"
#include "nativehost/DownloadChecks.h"

namespace nativehost::qt {

enum class MessageKind { Refused, Hello, Download };

struct HostMessage {
    MessageKind kind = MessageKind::Refused;
    QString refusal;                     // why, when refused
    mainwindow::AddRequest download; // for a download
};

// frame: the bytes of one frame, without its length.
HostMessage ReadHostMessage(const QByteArray& frame);

// The answers, as the extension reads them.
QByteArray HelloReply(bool windowOpen);
QByteArray StartingReply();
QByteArray DownloadReply(bool taken, const QString& why);
QByteArray RefusalReply(const QString& why);

}  // namespace nativehost::qt
