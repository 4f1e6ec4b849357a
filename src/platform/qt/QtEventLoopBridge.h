// Runs the process's event loop inside Qt's: while a bridge exists, Qt's loop
// dispatches our posted messages, timers and socket readiness as soon as the
// loop's descriptor is readable, and "let pending messages run" processes
// both Qt's events and ours. Create one after the QApplication, on its thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace platform::qt {

class QtEventLoopBridge : public QObject {
    Q_OBJECT
public:
    explicit QtEventLoopBridge(QObject* parent = nullptr);
    ~QtEventLoopBridge() override;

private:
    void OnReady();

    QSocketNotifier notifier_;
};

}  // namespace platform::qt
