// One window a session: a second `parvelio URL...` (a link opened from the
// desktop, say) hands its URLs to the window already open over the session
// bus and ends, instead of opening a second window over the same remembered
// list and the same unfinished files. The browser's host hands its downloads
// over the same way, with their header lines and names.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <functional>

#include "mainwindow/AddRequest.h"
#include "mainwindow/SessionBusNames.h"

namespace mainwindow::qt {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.parvelio.Parvelio")
public:
    static constexpr const char* ServiceName = kBusService;
    static constexpr const char* ObjectPath = kBusPath;
    // Starts one handed download; whether it did.
    using HandedStart = std::function<bool(const AddRequest&)>;

    // Gives urls to the window that holds the service on bus; false when
    // there is none (or no bus), and this program is to be the window.
    static bool HandOver(const QStringList& urls, const QDBusConnection& bus = QDBusConnection::sessionBus());

    // Takes the service on bus; open runs with the URLs of every later start.
    // handed runs with each download handed over ("Download"); its answer goes back.
    explicit SingleInstance(std::function<void(const QStringList&)> open,
                            const QDBusConnection& bus = QDBusConnection::sessionBus(), HandedStart handed = {});
    ~SingleInstance() override;
    bool Registered() const { return registered_; }

public slots:
    Q_SCRIPTABLE void Open(const QStringList& urls);
    // True when the download started. The header lines never leave this process.
    Q_SCRIPTABLE bool Download(const QString& url, const QStringList& headers, const QString& name);

private:
    std::function<void(const QStringList&)> open_;
    HandedStart handed_;
    QDBusConnection bus_;
    bool registered_ = false;
};

}  // namespace mainwindow::qt
