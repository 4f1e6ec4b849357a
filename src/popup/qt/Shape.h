// A rectangle outline over its parent's drawing, one pixel wide, in a line
// colour (an OLE colour, read at each paint). The pointer passes through it.
#pragma once

#include <QWidget>

#include "platform/SystemColors.h"

namespace popup::qt {

class Shape : public QWidget {
    Q_OBJECT
public:
    explicit Shape(QWidget* parent = nullptr);
    void SetBorderColor(platform::OleColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::OleColor borderColor_ = platform::OleSystemColor(platform::COLOR_WINDOWTEXT);
};

}  // namespace popup::qt
