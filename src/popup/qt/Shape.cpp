/*
 * Draws a one-pixel frame just inside the widget's own edges, leaving the middle untouched for
 * what lies behind.
 */
#include "popup/qt/Shape.h"

#include <QPainter>

namespace popup::qt {

Shape::Shape(QWidget* parent) : QWidget(parent) {
    // Lets clicks and moves reach the widget below, which a full-size frame would otherwise catch.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void Shape::SetBorderColor(platform::OleColor color) {
    borderColor_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent* /*event*/) {
    platform::ColorRef rgb = 0;
    if (!platform::TranslateOleColor(borderColor_, rgb) || width() <= 0 || height() <= 0) return;
    const QColor line(platform::RedOf(rgb), platform::GreenOf(rgb), platform::BlueOf(rgb));
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, 1, line);
    // The bottom row is h - 1, still inside.
    painter.fillRect(0, h - 1, w, 1, line);
    painter.fillRect(0, 0, 1, h, line);
    painter.fillRect(w - 1, 0, 1, h, line);
}

}  // namespace popup::qt
