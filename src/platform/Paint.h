// Painting a window: the update area and the device context a paint step draws
// on. The window layer registers a paint target for each window it shows; the
// target's paint event sends WM_PAINT to the window's current procedure, so a
// subclass sees the paint before and after the window's own painting, as it
// would on a desktop where the window procedure paints.
//
// Inside that WM_PAINT, BeginPaint gives the area still to be painted and a
// context drawing on the window; ValidateRect takes parts out of it (the
// window's own painting then leaves them alone) and InvalidateRect adds parts
// back. GetDC gives a context on the whole window. Outside a paint event there
// is nothing to draw on: BeginPaint and GetDC give null, and GetDC asks for a
// repaint instead, so what the caller meant to draw appears at the next paint.
// A context lives until EndPaint/ReleaseDC, and never past the paint event.
#pragma once

#include <cstdint>

#include "platform/Window.h"

namespace platform {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// What a paint step draws on. The window layer's subclass holds the real
// surface (on Qt: platform::qt::QtDeviceContext, a QPainter).
class DeviceContext {
public:
    virtual ~DeviceContext() = default;

protected:
    DeviceContext() = default;
};

struct PaintStruct {
    DeviceContext* hdc = nullptr;
    bool erase = false;
    Rect paint;  // the bounding box of the area to paint, client pixels
};

class PaintTarget {
public:
    virtual ~PaintTarget() = default;
    virtual DeviceContext* BeginPaint(PaintStruct& ps) = 0;
    virtual void EndPaint(const PaintStruct& ps) = 0;
    virtual DeviceContext* GetDC() = 0;
    virtual void ReleaseDC(DeviceContext* dc) = 0;
    virtual void InvalidateRect(const Rect* rect, bool erase) = 0;  // null: everything
    virtual void ValidateRect(const Rect* rect) = 0;                // null: everything
};

// The target stays the caller's; nullptr unregisters. One target per window.
void SetPaintTarget(WindowHandle hwnd, PaintTarget* target);
PaintTarget* GetPaintTarget(WindowHandle hwnd);

// Without a target: null contexts, false results, an empty paint rectangle.
DeviceContext* BeginPaint(WindowHandle hwnd, PaintStruct* ps);
bool EndPaint(WindowHandle hwnd, const PaintStruct* ps);
DeviceContext* GetDC(WindowHandle hwnd);
int ReleaseDC(WindowHandle hwnd, DeviceContext* dc);  // 1 when released
bool InvalidateRect(WindowHandle hwnd, const Rect* rect, bool erase);
bool ValidateRect(WindowHandle hwnd, const Rect* rect);

}  // namespace platform
