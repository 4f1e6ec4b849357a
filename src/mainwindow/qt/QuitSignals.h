// SIGTERM, SIGINT and SIGHUP (a session that ends, Ctrl+C in a terminal, a
// closed terminal) close the window as its close button does, so what runs is
// paused and the list saved before the program ends.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace mainwindow::qt {

class QuitSignals : public QObject {
public:
    // onSignal runs on the UI thread, from Qt's loop, once per signal.
    explicit QuitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace mainwindow::qt
