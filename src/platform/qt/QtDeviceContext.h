// The device context of a paint step on Qt: the QPainter of the widget being
// painted (or of a memory picture), reached from the platform::DeviceContext*
// that BeginPaint and GetDC give out. Drawing calls take the painter from
// here. What the drawing calls of platform/Gdi.h select into the context is
// kept beside the painter and set on it only while one call draws.
#pragma once

#include <QPainter>
#include <cstdint>

#include "platform/Paint.h"
#include "platform/SystemColors.h"

namespace platform::qt {

// Handles are platform::GdiObject; 0 is the context's default.
struct DrawingState {
    std::uintptr_t pen = 0;
    std::uintptr_t brush = 0;
    std::uintptr_t font = 0;
    ColorRef textColor = 0x000000;
    ColorRef bkColor = 0xFFFFFF;
    int bkMode = 2;  // OPAQUE
};

class QtDeviceContext : public DeviceContext {
public:
    explicit QtDeviceContext(QPainter& painter) : painter_(painter) {}
    QPainter& Painter() const { return painter_; }
    DrawingState& State() { return state_; }

private:
    QPainter& painter_;
    DrawingState state_;
};

// The painter behind a context from our layer; nullptr for null.
inline QPainter* PainterOf(DeviceContext* dc) {
    auto* qt = dynamic_cast<QtDeviceContext*>(dc);
    return qt ? &qt->Painter() : nullptr;
}

}  // namespace platform::qt
