/*
 * Keeps a widget's drawing in a bitmap that other code draws on through a BitmapContext and
 * paintEvent copies to the screen. SetPixelSize creates the bitmap; until then Cls does nothing.
 */
#include "popup/qt/PictureBox.h"

#include <QPainter>

#include "platform/qt/QtGdi.h"

namespace popup::qt {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    // The bitmap covers the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PictureBox::~PictureBox() {
    if (image_ != 0) platform::DeleteObject(image_);
}

void PictureBox::SetPixelSize(int width, int height) {
    setFixedSize(width, height);
    if (image_ != 0) {
        int w = 0;
        int h = 0;
        // An unchanged size keeps the bitmap and the drawing on it.
        if (platform::GetBitmapSize(image_, w, h) && w == width && h == height) return;
        platform::DeleteObject(image_);
    }
    image_ = platform::CreateCompatibleBitmap(nullptr, width, height);
    Cls();
}

void PictureBox::Cls() {
    if (image_ == 0) return;
    platform::ColorRef rgb = 0;
    if (!platform::TranslateOleColor(backColor_, rgb)) return;
    BitmapContext dc(image_);
    platform::ScopedGdiObject brush(platform::CreateSolidBrush(rgb));
    int w = 0;
    int h = 0;
    platform::GetBitmapSize(image_, w, h);
    platform::FillRect(dc.get(), {0, 0, w, h}, brush.get());
    update();
}

void PictureBox::paintEvent(QPaintEvent* /*event*/) {
    const QImage* image = platform::qt::BitmapImage(image_);
    if (!image) return;
    QPainter painter(this);
    painter.drawImage(0, 0, *image);
}

BitmapContext::BitmapContext(platform::GdiObject bitmap) : dc_(platform::CreateCompatibleDC(nullptr)) {
    previous_ = platform::SelectObject(dc_, bitmap);
}

BitmapContext::~BitmapContext() {
    // The former bitmap goes back first, so that the caller's bitmap is no longer selected when it
    // is deleted.
    if (previous_ != 0) platform::SelectObject(dc_, previous_);
    platform::DeleteDC(dc_);
}

}  // namespace popup::qt
