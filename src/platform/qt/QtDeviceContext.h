// The device context of a paint step on Qt: the QPainter of the widget being
// painted (or of a memory picture), reached from the platform::DeviceContext*
// that BeginPaint and GetDC give out. Drawing calls take the painter from
// here; pen, brush and font live on the painter, so selecting one into the
// context is setting it on the painter (save/restore around a step).
#pragma once

#include <QPainter>

#include "platform/Paint.h"

namespace platform::qt {

class QtDeviceContext : public DeviceContext {
public:
    explicit QtDeviceContext(QPainter& painter) : painter_(painter) {}
    QPainter& Painter() const { return painter_; }

private:
    QPainter& painter_;
};

// The painter behind a context from our layer; nullptr for null.
inline QPainter* PainterOf(DeviceContext* dc) {
    auto* qt = dynamic_cast<QtDeviceContext*>(dc);
    return qt ? &qt->Painter() : nullptr;
}

}  // namespace platform::qt
