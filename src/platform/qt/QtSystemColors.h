// Fills the system colour table (platform/SystemColors.h) from a Qt palette,
// the desktop's colours as Qt sees them.
#pragma once

#include <QPalette>

namespace platform::qt {

void FillSystemColors(const QPalette& palette);

}  // namespace platform::qt
