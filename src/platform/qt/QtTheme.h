// The desktop's visual style for platform/Theme.h is the Qt style of the
// widget being painted. It can be switched off, as a desktop without visual
// styles has it: IsThemeActive is false and no theme opens.
#pragma once

namespace platform::qt {

void SetThemesActive(bool active);

}  // namespace platform::qt
