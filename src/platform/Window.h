// Message windows: the small part of a windowing system that the socket
// dispatcher, the list control and the subclassing facility are written on.
// A window is a handle with a replaceable procedure; messages are sent
// (synchronously, on the calling thread) or posted (queued on the event loop,
// from any thread). Everything but PostMessage belongs to the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using WindowHandle = std::uintptr_t;  // 0 is "no window"
using WParam = std::uintptr_t;
using LParam = std::intptr_t;         // wide enough to carry a record's address
using LResult = std::intptr_t;
using WindowProc = LResult (*)(WindowHandle, std::uint32_t msg, WParam, LParam);

// Message numbers shared by the layers.
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr std::uint32_t WM_SYSCOLORCHANGE = 0x0015;
inline constexpr std::uint32_t WM_NCDESTROY = 0x0082;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_USER = 0x0400;

// A window class gives new windows their first procedure. "STATIC" is always
// registered and its procedure ignores every message (returns 0).
bool RegisterWindowClass(std::string_view className, WindowProc defaultProc);

// Creates a window of a registered class; 0 when the class is unknown.
WindowHandle CreateWindow(std::string_view className, std::string_view windowName);
// Sends WM_DESTROY then WM_NCDESTROY to the current procedure, then forgets the
// window; messages still queued for it are dropped. False for an unknown handle.
bool DestroyWindow(WindowHandle hwnd);
bool IsWindow(WindowHandle hwnd);
std::string GetWindowName(WindowHandle hwnd);
std::string GetClassName(WindowHandle hwnd);

// The procedure slot, read and replaced as a whole (subclassing keeps the old
// one and calls it through CallWindowProc). nullptr for an unknown handle.
WindowProc GetWindowProc(WindowHandle hwnd);
WindowProc SetWindowProc(WindowHandle hwnd, WindowProc proc);  // returns the previous one
LResult CallWindowProc(WindowProc proc, WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam);

// One pointer of the owner's choosing per window (a control finds its object).
void* GetWindowUserData(WindowHandle hwnd);
void SetWindowUserData(WindowHandle hwnd, void* data);

// Calls the window's current procedure now; 0 for an unknown handle.
LResult SendMessage(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam);
// Queues the message on the event loop; safe from any thread. The message is
// delivered later by the loop, never inside this call; false when hwnd is 0.
bool PostMessage(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam);

}  // namespace platform
