// Where the drawing objects of platform/Gdi.h meet Qt: a window's font made a
// font handle (what it answers to WM_GETFONT), a picture made a bitmap, and a
// bitmap's pixels for a widget that shows them.
#pragma once

#include <QFont>
#include <QImage>

#include "platform/Gdi.h"

namespace platform::qt {

GdiObject CreateFontFrom(const QFont& font);
// 0 for a null image; the bitmap holds a copy.
GdiObject CreateBitmapFrom(const QImage& image);
// nullptr for anything but a live bitmap; valid until the bitmap is deleted.
const QImage* BitmapImage(GdiObject bitmap);

}  // namespace platform::qt
