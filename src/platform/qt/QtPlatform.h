// Everything the Qt window layer adds to the platform, for the life of the
// application object: our event loop runs inside Qt's, the desktop services
// and the message box are Qt's, and the system colour table follows the
// application palette. Create it right after the QApplication.
#pragma once

#include <QObject>
#include <memory>

namespace platform::qt {

class QtEventLoopBridge;

class QtPlatform : public QObject {
    Q_OBJECT
public:
    QtPlatform();
    ~QtPlatform() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QtEventLoopBridge> bridge_;
};

}  // namespace platform::qt
