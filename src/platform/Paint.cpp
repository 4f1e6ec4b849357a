/*
 * Routes each paint call to the target registered for its window, through one map keyed by handle.
 * The target is looked up afresh on every call, so registering or unregistering takes effect at
 * the next one. The map has no lock, so callers must keep to one thread.
 */
#include "platform/Paint.h"

#include <unordered_map>

namespace platform {
namespace {

std::unordered_map<WindowHandle, PaintTarget*>& Targets() {
    static std::unordered_map<WindowHandle, PaintTarget*> targets;
    return targets;
}

}  // namespace

void SetPaintTarget(WindowHandle hwnd, PaintTarget* target) {
    // Null erases the entry instead of storing it, so a target found in the map is never null.
    if (target)
        Targets()[hwnd] = target;
    else
        Targets().erase(hwnd);
}

PaintTarget* GetPaintTarget(WindowHandle hwnd) {
    const auto it = Targets().find(hwnd);
    return it == Targets().end() ? nullptr : it->second;
}

DeviceContext* BeginPaint(WindowHandle hwnd, PaintStruct* ps) {
    if (!ps) return nullptr;
    PaintTarget* target = GetPaintTarget(hwnd);
    // Resets the caller's struct, so no context or rectangle from an earlier paint survives in it.
    if (!target) {
        *ps = PaintStruct{};
        return nullptr;
    }
    // The returned context overwrites any hdc the target itself put into ps.
    ps->hdc = target->BeginPaint(*ps);
    return ps->hdc;
}

bool EndPaint(WindowHandle hwnd, const PaintStruct* ps) {
    PaintTarget* target = GetPaintTarget(hwnd);
    if (!target || !ps) return false;
    target->EndPaint(*ps);
    return true;
}

DeviceContext* GetDC(WindowHandle hwnd) {
    PaintTarget* target = GetPaintTarget(hwnd);
    return target ? target->GetDC() : nullptr;
}

int ReleaseDC(WindowHandle hwnd, DeviceContext* dc) {
    PaintTarget* target = GetPaintTarget(hwnd);
    if (!target || !dc) return 0;
    target->ReleaseDC(dc);
    return 1;
}

bool InvalidateRect(WindowHandle hwnd, const Rect* rect, bool erase) {
    PaintTarget* target = GetPaintTarget(hwnd);
    if (!target) return false;
    target->InvalidateRect(rect, erase);
    return true;
}

bool ValidateRect(WindowHandle hwnd, const Rect* rect) {
    PaintTarget* target = GetPaintTarget(hwnd);
    if (!target) return false;
    target->ValidateRect(rect);
    return true;
}

}  // namespace platform
