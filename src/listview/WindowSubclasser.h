// Lets an owner watch and change the messages of windows of its own process:
// for each message listed in a window's before or after table, the owner's
// message callback runs before the window's previous procedure, after it, or
// both, and a before-call can keep the message from the previous procedure.
//
// The facility is a part of its owner (the owner holds one WindowSubclasser
// and errors are reported under the owner's class name). Every subclassed
// window gets the same procedure, which finds the window's record by handle;
// records are shared with the procedure while it runs, so an owner may
// release the subclass, or itself, from inside its callback. A subclass ends
// (the previous procedure is back) at the end of the outermost message of the
// window that follows ssc_Release or WM_DESTROY.
//
// Callback addresses (scb_) come from a fixed pool of plain functions, each
// bound to one registered method of the owner.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Window.h"

namespace listview {

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t ALL_MESSAGES = 0xFFFFFFFF;  // -1
inline constexpr int MSG_ENTRIES = 32;
inline constexpr std::int32_t FILTER_BEFORE = 1;
inline constexpr std::int32_t FILTER_AFTER = 2;
inline constexpr std::int32_t FILTER_BOTH = 3;

// Message numbers of one table. count: 0 none, -1 every message, 1 to 32 the
// slots in use; a slot that holds 0 is free.
struct MessageTable {
    std::int32_t count = 0;
    std::uint32_t entries[MSG_ENTRIES] = {};

    bool Matches(std::uint32_t msg) const;
};

enum class ThunkKind : std::int32_t { Window = 1, Callback = 2 };

// What zMap_VFunction finds: a window's or a callback's record. valid is
// cleared when the record is released; a released record can stay in the
// registry, and every operation on it only drops it.
struct ThunkRecord {
    bool valid = true;
    virtual ~ThunkRecord() = default;
};

class WindowSubclasser {
public:
    using UserValue = std::intptr_t;  // pointer-sized, so that it can carry an address
    using MessageCallback =
        std::function<void(bool before, bool& handled, platform::LResult& returnValue, platform::WindowHandle hWnd,
                           std::uint32_t uMsg, platform::WParam wParam, platform::LParam lParam, UserValue& userValue)>;
    // A method that callback addresses can reach; it gets the caller's arguments in order.
    using CallbackMethod = std::function<std::intptr_t(std::span<const std::intptr_t> args)>;

    // What an owner offers: its message callback (may be empty) and the
    // methods callback addresses may call, in the order it declares them
    // (ordinal 1 is the last one, 2 the one before it, ...).
    struct CallbackOwner {
        MessageCallback messageCallback;
        std::vector<CallbackMethod> methods;
    };

    static constexpr int CALLBACK_POOL = 16;       // callback addresses alive at once, process-wide
    static constexpr int MAX_CALLBACK_PARAMS = 8;

    // ownerClassName names the owner in error reports.
    WindowSubclasser(std::string ownerClassName, CallbackOwner self);
    ~WindowSubclasser();  // ends every subclass and frees every callback address
    WindowSubclasser(const WindowSubclasser&) = delete;
    WindowSubclasser& operator=(const WindowSubclasser&) = delete;

    // callbackOwner nullptr: the owner itself. The Unicode option is accepted
    // for its callers' sake; our windows have one character set.
    bool ssc_Subclass(platform::WindowHandle hWnd, UserValue userValue = 0,
                      const CallbackOwner* callbackOwner = nullptr, bool unicode = false);
    void ssc_AddFilter(platform::WindowHandle hWnd, std::uint32_t uMsg, std::int32_t when);
    void ssc_RemoveFilter(platform::WindowHandle hWnd, std::uint32_t uMsg, std::int32_t when);
    void zAddMsg(std::uint32_t uMsg, MessageTable& table);
    void zDelMsg(std::uint32_t uMsg, MessageTable& table);
    void ssc_Release(platform::WindowHandle hWnd);
    void ssc_ReleaseAll();
    platform::LResult ssc_CallPrevious(platform::WindowHandle hWnd, std::uint32_t uMsg, platform::WParam wParam,
                                       platform::LParam lParam);
    UserValue ssc_GetUserValue(platform::WindowHandle hWnd);
    void ssc_SetUserValue(platform::WindowHandle hWnd, UserValue newValue);

    // A window's record (id = window handle) or a callback's (id = ordinal); nullptr when there is none.
    ThunkRecord* zMap_VFunction(std::intptr_t id, ThunkKind kind);

    // A function taking paramCount pointer-sized arguments that calls the
    // method of the given ordinal; 0 on failure. Cast it to
    // std::intptr_t (*)(std::intptr_t, ...) with paramCount parameters.
    std::uintptr_t scb_SetCallbackAddr(std::int32_t paramCount, std::int32_t ordinal = 1,
                                       const CallbackOwner* callbackOwner = nullptr);
    void scb_Release(std::int32_t ordinal);
    void scb_ReleaseAll();

    // The event-log line (syslog, error priority) and the warning box.
    void zShowError(std::string_view routine, std::string_view message);

    // The tables of a subclassed window, for zAddMsg and zDelMsg; nullptr when
    // the window is not subclassed by this owner.
    MessageTable* BeforeTable(platform::WindowHandle hWnd);
    MessageTable* AfterTable(platform::WindowHandle hWnd);

    struct WindowRecord;
    struct CallbackRecord;

private:
    WindowRecord* LiveWindow(platform::WindowHandle hWnd);
    void DropWindow(platform::WindowHandle hWnd);

    std::string className_;
    CallbackOwner self_;
    bool windowsCreated_ = false;  // the registries exist from their first use on
    bool callbacksCreated_ = false;
    std::vector<std::shared_ptr<WindowRecord>> windows_;   // in order of registration
    std::vector<std::shared_ptr<CallbackRecord>> callbacks_;
};

}  // namespace listview
