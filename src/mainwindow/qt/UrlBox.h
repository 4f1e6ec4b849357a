// The URL box: an editable drop-down box of sample URLs that starts a download
// only as UrlBoxRules says. It offers no inline completion (a typed prefix
// never turns into a sample), ignores the wheel, opens its list for the arrow
// keys, and raises `picked` for an entry chosen in the open list (mouse or
// keyboard) and `entered` for Enter on the text.
#pragma once

#include <QComboBox>

#include "mainwindow/UrlBoxRules.h"

namespace mainwindow::qt {

class UrlBox : public QComboBox {
    Q_OBJECT
public:
    explicit UrlBox(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    void picked(const QString& url);
    void entered(const QString& url);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Act(UrlBoxInput input, const QString& text);
    void WatchList();

    // Set while the open list handles a click or Enter on an entry: Qt's own
    // `activated` is raised for a pick then, but also for the wheel, the arrow
    // keys and a typed text that equals an entry, which must start nothing.
    bool picking_ = false;
    bool watching_ = false;
};

}  // namespace mainwindow::qt
