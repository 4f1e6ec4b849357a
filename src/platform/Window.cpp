#include "platform/Window.h"

#include <unordered_map>

#include "platform/EventLoop.h"

namespace platform {

namespace {

LResult StaticProc(WindowHandle, std::uint32_t, WParam, LParam) { return 0; }

struct WindowRecord {
    std::string className;
    std::string name;
    WindowProc proc = nullptr;
    void* userData = nullptr;
    bool destroying = false;
};

// UI thread only. Handles are never reused, so a message posted to a window
// that has gone finds no record and is dropped, even if a new window exists.
struct Registry {
    std::unordered_map<std::string, WindowProc> classes{{"STATIC", &StaticProc}};
    std::unordered_map<WindowHandle, WindowRecord> windows;
    WindowHandle nextHandle = 0x10000;
};

Registry& Reg() {
    static Registry* registry = new Registry;
    return *registry;
}

WindowRecord* Find(WindowHandle hwnd) {
    auto& ws = Reg().windows;
    auto it = ws.find(hwnd);
    return it == ws.end() ? nullptr : &it->second;
}

}  // namespace

bool RegisterWindowClass(std::string_view className, WindowProc defaultProc) {
    if (className.empty() || !defaultProc) return false;
    return Reg().classes.emplace(std::string(className), defaultProc).second;
}

WindowHandle CreateWindow(std::string_view className, std::string_view windowName) {
    auto& reg = Reg();
    auto cls = reg.classes.find(std::string(className));
    if (cls == reg.classes.end()) return 0;
    EventLoop::Instance();  // the thread that makes windows is the UI thread
    WindowHandle hwnd = reg.nextHandle++;
    reg.windows.emplace(hwnd, WindowRecord{cls->first, std::string(windowName), cls->second, nullptr, false});
    return hwnd;
}

bool DestroyWindow(WindowHandle hwnd) {
    WindowRecord* w = Find(hwnd);
    if (!w || w->destroying) return false;
    w->destroying = true;
    // Records may move while procedures run (they may create windows), so look up again each time.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    Reg().windows.erase(hwnd);
    return true;
}

bool IsWindow(WindowHandle hwnd) { return Find(hwnd) != nullptr; }

std::string GetWindowName(WindowHandle hwnd) {
    WindowRecord* w = Find(hwnd);
    return w ? w->name : std::string();
}

std::string GetClassName(WindowHandle hwnd) {
    WindowRecord* w = Find(hwnd);
    return w ? w->className : std::string();
}

WindowProc GetWindowProc(WindowHandle hwnd) {
    WindowRecord* w = Find(hwnd);
    return w ? w->proc : nullptr;
}

WindowProc SetWindowProc(WindowHandle hwnd, WindowProc proc) {
    WindowRecord* w = Find(hwnd);
    if (!w || !proc) return nullptr;
    WindowProc previous = w->proc;
    w->proc = proc;
    return previous;
}

LResult CallWindowProc(WindowProc proc, WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

void* GetWindowUserData(WindowHandle hwnd) {
    WindowRecord* w = Find(hwnd);
    return w ? w->userData : nullptr;
}

void SetWindowUserData(WindowHandle hwnd, void* data) {
    if (WindowRecord* w = Find(hwnd)) w->userData = data;
}

LResult SendMessage(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam) {
    WindowRecord* w = Find(hwnd);
    if (!w) return 0;
    WindowProc proc = w->proc;  // the procedure may destroy the window: touch nothing after the call
    return proc(hwnd, msg, wParam, lParam);
}

bool PostMessage(WindowHandle hwnd, std::uint32_t msg, WParam wParam, LParam lParam) {
    if (hwnd == 0) return false;
    EventLoop::Posted item;
    item.hwnd = hwnd;
    item.msg = msg;
    item.wParam = wParam;
    item.lParam = lParam;
    EventLoop::Instance().Post(item);
    return true;
}

}  // namespace platform
