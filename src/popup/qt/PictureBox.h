// A picture box that keeps its drawing: a bitmap of its own size (a GdiObject
// of platform/Gdi.h, so drawing code selects it into a memory context) that
// the widget paints from whenever it is exposed. Starts in its back colour.
#pragma once

#include <QWidget>

#include "platform/Gdi.h"

namespace popup::qt {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    // An OLE colour; takes effect at the next Cls.
    void SetBackColor(platform::OleColor color) { backColor_ = color; }
    // Sizes the widget and its bitmap (the drawing is lost: back colour).
    void SetPixelSize(int width, int height);
    // Clears the drawing to the back colour.
    void Cls();
    // The drawing; 0 before the first SetPixelSize. Repaint with update().
    platform::GdiObject Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::OleColor backColor_ = platform::OleSystemColor(platform::COLOR_WINDOW);
    platform::GdiObject image_ = 0;
};

// A memory context drawing on a bitmap for one drawing step.
class BitmapContext {
public:
    explicit BitmapContext(platform::GdiObject bitmap);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;
    platform::DeviceContext* get() const { return dc_; }

private:
    platform::DeviceContext* dc_;
    platform::GdiObject previous_ = 0;
};

}  // namespace popup::qt
