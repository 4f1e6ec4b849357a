// Drawing in the desktop's visual style: a theme of a control class, opened
// for a window, draws the parts of that control. Only the progress bar is
// known. Results are 0 on success (S_OK) and negative on failure.
//
// Implemented by the window layer (platform/qt/QtTheme.cpp, the Qt style).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Paint.h"
#include "platform/Window.h"

namespace platform {

using ThemeHandle = std::uintptr_t;  // 0 is none

inline constexpr int PP_BAR = 1;
inline constexpr int PP_CHUNK = 3;

inline constexpr std::int32_t S_OK = 0;
inline constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t E_INVALIDARG = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t E_HANDLE = static_cast<std::int32_t>(0x80070006u);

bool IsThemeActive();
// "Progress" (any case); 0 for another class or when no style is active.
ThemeHandle OpenThemeData(WindowHandle hwnd, std::string_view classList);
std::int32_t CloseThemeData(ThemeHandle theme);
// Draws the part over rect, clipped to clip when given.
std::int32_t DrawThemeBackground(ThemeHandle theme, DeviceContext* dc, int part, int state, const Rect& rect,
                                 const Rect* clip);

}  // namespace platform
