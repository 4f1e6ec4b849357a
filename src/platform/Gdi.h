// The drawing calls of a paint step: pens, brushes, bitmaps and memory
// contexts, and the few operations the list's progress bars and the popup's
// map draw with. A context is a DeviceContext* (BeginPaint/GetDC on a window,
// CreateCompatibleDC for a memory bitmap); pens, brushes, fonts and bitmaps
// are small handles, 0 for none. Whoever creates an object deletes it, and a
// handle once deleted stays invalid: a context that still names it draws with
// its default instead. Coordinates are pixels, rectangles exclude their right
// and bottom edges. Text is 8-bit, one character a byte. UI thread only.
//
// Implemented by the window layer (platform/qt/QtGdi.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Paint.h"
#include "platform/SystemColors.h"

namespace platform {

using GdiObject = std::uintptr_t;  // a pen, brush, font or bitmap; 0 is none

inline constexpr ColorRef CLR_INVALID = 0xFFFFFFFF;

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr std::uint32_t DT_TOP = 0x0000;
inline constexpr std::uint32_t DT_LEFT = 0x0000;
inline constexpr std::uint32_t DT_CENTER = 0x0001;
inline constexpr std::uint32_t DT_RIGHT = 0x0002;
inline constexpr std::uint32_t DT_VCENTER = 0x0004;
inline constexpr std::uint32_t DT_BOTTOM = 0x0008;
inline constexpr std::uint32_t DT_SINGLELINE = 0x0020;
inline constexpr std::uint32_t DT_NOCLIP = 0x0100;

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// A window answers WM_GETFONT with the font it draws its text in (0: the
// context's own font); WM_SETFONT's wParam gives it one.
inline constexpr std::uint32_t WM_SETFONT = 0x0030;
inline constexpr std::uint32_t WM_GETFONT = 0x0031;

// Objects. 0 on failure. Pens are drawn one pixel wide.
GdiObject CreatePen(int style, int width, ColorRef color);
GdiObject CreateSolidBrush(ColorRef color);
// The brush keeps a copy of the bitmap, which may be deleted afterwards. The
// pattern repeats from the destination's origin, whatever the rectangle.
GdiObject CreatePatternBrush(GdiObject bitmap);
// A bitmap of the screen's kind (24-bit colour), black; dc may be null.
GdiObject CreateCompatibleBitmap(DeviceContext* dc, int width, int height);
// A bitmap of the program's resources (such as ":/map_tiles.svg"), rendered
// 1:1 at its own size over white.
GdiObject LoadResourceBitmap(std::string_view name);
bool GetBitmapSize(GdiObject bitmap, int& width, int& height);
// False for 0, an unknown handle, and a bitmap still selected into a context.
bool DeleteObject(GdiObject object);

// Memory contexts: draw on the bitmap selected into them (none at first, then
// nothing is drawn). dc may be null (the screen). DeleteDC takes back what is
// still selected, so the bitmap can be deleted after it.
DeviceContext* CreateCompatibleDC(DeviceContext* dc);
bool DeleteDC(DeviceContext* dc);

// Makes the object the context's pen, brush, font or bitmap (bitmaps only in
// memory contexts, and in one context at a time); returns the object it
// replaces (the context's default the first time), 0 on failure.
GdiObject SelectObject(DeviceContext* dc, GdiObject object);

// The previous value; CLR_INVALID or 0 on failure.
ColorRef SetTextColor(DeviceContext* dc, ColorRef color);
ColorRef SetBkColor(DeviceContext* dc, ColorRef color);
int SetBkMode(DeviceContext* dc, int mode);

// Frame in the pen, inside in the brush, over left..right-1, top..bottom-1.
bool Rectangle(DeviceContext* dc, int left, int top, int right, int bottom);
// The rectangle in the brush, without the pen; 0 on failure.
int FillRect(DeviceContext* dc, const Rect& rect, GdiObject brush);
// The text in the rectangle with the text colour, clipped to it unless
// DT_NOCLIP; DT_VCENTER and DT_BOTTOM need DT_SINGLELINE. Returns the text's
// height, 0 on failure.
int DrawText(DeviceContext* dc, std::string_view text, const Rect& rect, std::uint32_t format);
// Copies width x height pixels (SRCCOPY only) from a memory context.
bool BitBlt(DeviceContext* dest, int x, int y, int width, int height, DeviceContext* source, int sourceX,
            int sourceY, std::uint32_t rop);
// The bounding box of what the context paints now (a paint event's area, or
// the whole surface); false when it paints nothing. Drawing outside it is lost.
bool GetClipBox(DeviceContext* dc, Rect& box);
// A pixel of a memory context's bitmap; CLR_INVALID outside it.
ColorRef GetPixel(DeviceContext* dc, int x, int y);

// Owns one object for one drawing step.
class ScopedGdiObject {
public:
    explicit ScopedGdiObject(GdiObject object) : object_(object) {}
    ~ScopedGdiObject() {
        if (object_ != 0) DeleteObject(object_);
    }
    ScopedGdiObject(const ScopedGdiObject&) = delete;
    ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;
    GdiObject get() const { return object_; }

private:
    GdiObject object_;
};

}  // namespace platform
