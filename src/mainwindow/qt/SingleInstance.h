// One window a session: a second `parvelio URL...` (a link opened from the
// desktop, say) hands its URLs to the window already open over the session
// bus and ends, instead of opening a second window over the same remembered
// list and the same unfinished files.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <functional>

namespace mainwindow::qt {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.parvelio.Parvelio")
public:
    static constexpr const char* ServiceName = "org.parvelio.Parvelio";
    static constexpr const char* ObjectPath = "/org/parvelio/Parvelio";

    // Gives urls to the window that holds the service on bus; false when
    // there is none (or no bus), and this program is to be the window.
    static bool HandOver(const QStringList& urls, const QDBusConnection& bus = QDBusConnection::sessionBus());

    // Takes the service on bus; open runs with the URLs of every later start.
    explicit SingleInstance(std::function<void(const QStringList&)> open,
                            const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~SingleInstance() override;
    bool Registered() const { return registered_; }

public slots:
    Q_SCRIPTABLE void Open(const QStringList& urls);

private:
    std::function<void(const QStringList&)> open_;
    QDBusConnection bus_;
    bool registered_ = false;
};

}  // namespace mainwindow::qt
