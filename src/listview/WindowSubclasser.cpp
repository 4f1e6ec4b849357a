/*
 * Hooks windows by replacing their procedure with one shared function and routes messages through
 * per-window records, and separately hands out plain function addresses bound to an owner's
 * methods. A message enters at the record installed last, whose callback may run before and after
 * the procedure below it; a record under it in the chain is reached in the same way. Window
 * records are held both by the owner's registry and by a process-wide chain, so a released record
 * can outlive its owner until the chain lets it go. Callback records are likewise shared with a
 * fixed process-wide pool of slots.
 */
#include "listview/WindowSubclasser.h"

#include <syslog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/MessageBox.h"

namespace listview {

// The state of one owner's hook on one window. The owner's windows_ and the window's chain both
// hold it, and the running procedure takes a further reference, so dropping it from one place does
// not free it while another still needs it.
struct WindowSubclasser::WindowRecord : ThunkRecord {
    std::int32_t depth = 0;     // messages of this window inside the forwarding procedure now
    std::int32_t shutdown = 0;  // 0 active, 1 released by the owner, 2 WM_DESTROY seen
    platform::WindowHandle hwnd = 0;
    platform::WindowProc previous = nullptr;
    MessageCallback callback;
    MessageTable before;
    MessageTable after;
    // Handed to the callback by reference, so the callback can change it as well as
    // ssc_SetUserValue.
    UserValue userValue = 0;
};

// One method bound to one pool slot. The slot and paramCount together pick the function address,
// so neither may change while the address is in use.
struct WindowSubclasser::CallbackRecord : ThunkRecord {
    CallbackMethod method;
    std::int32_t paramCount = 0;
    std::int32_t ordinal = 0;
    std::size_t slot = 0;
};

namespace {

using WindowRecord = WindowSubclasser::WindowRecord;
using CallbackRecord = WindowSubclasser::CallbackRecord;

// ---- the shared forwarding procedure -----------------------------------------

// The records of each subclassed window, the first installed first. Several
// owners may subclass one window: a record whose previous procedure is the
// shared one forwards to the record below it.
using Chain = std::vector<std::shared_ptr<WindowRecord>>;

// Shared by every WindowSubclasser in the process and built on first use, with no lock, which is
// why calls must stay on the UI thread.
std::unordered_map<platform::WindowHandle, Chain>& Chains() {
    static std::unordered_map<platform::WindowHandle, Chain> chains;
    return chains;
}

platform::LResult SharedProcedure(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                                  platform::LParam lParam);

// Compares by identity, because records of several owners carry the same window handle. Place 0 is
// the record installed first, and -1 means the record has left the chain.
std::ptrdiff_t PlaceInChain(const Chain& chain, const WindowRecord& record) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain[i].get() == &record) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

platform::LResult Forward(const std::shared_ptr<WindowRecord>& keep, platform::WindowHandle hwnd, std::uint32_t msg,
                          platform::WParam wParam, platform::LParam lParam);

// Passes a message to whatever stood before this record. With chain {A, B}, B's previous is
// SharedProcedure, so B at place 1 goes on to A at place 0, and A calls the procedure that the
// window had before. Calling SharedProcedure itself here would start at the top again and recurse
// without end.
platform::LResult CallPrevious(WindowRecord& record, platform::WindowHandle hwnd, std::uint32_t msg,
                               platform::WParam wParam, platform::LParam lParam) {
    if (record.previous == &SharedProcedure) {
        const auto found = Chains().find(record.hwnd);
        if (found == Chains().end()) return 0;
        const std::ptrdiff_t place = PlaceInChain(found->second, record);
        // Place 0 has no record below it and -1 is no longer in the chain; both answer 0.
        if (place <= 0) return 0;
        // A copy and not a reference into the chain: the callback about to run can change the
        // chain, and Forward needs its record to stay alive until it returns.
        const std::shared_ptr<WindowRecord> below = found->second[static_cast<std::size_t>(place - 1)];
        return Forward(below, hwnd, msg, wParam, lParam);
    }
    if (record.previous == nullptr) return 0;
    return platform::CallWindowProc(record.previous, hwnd, msg, wParam, lParam);
}

// Gives the window its previous procedure back and forgets the record. A
// record that cannot be unhooked without cutting off a procedure installed
// after it stays in the chain, passing every message through, and tries
// again at its next outermost message.
void EndSubclass(WindowRecord& record) {
    // Cleared before any of the early returns, so a record that has to stay hooked no longer
    // reaches its callback.
    record.valid = false;
    const auto found = Chains().find(record.hwnd);
    if (found == Chains().end()) return;
    Chain& chain = found->second;
    const std::ptrdiff_t place = PlaceInChain(chain, record);
    if (place < 0) return;
    // The last record is the one the window itself points at. A window that still exists gets its
    // procedure back only while SharedProcedure is the current one; a window already gone needs
    // nothing but the chain cleaned.
    if (static_cast<std::size_t>(place) + 1 == chain.size()) {
        if (platform::IsWindow(record.hwnd)) {
            if (platform::GetWindowProc(record.hwnd) != &SharedProcedure) return;
            platform::SetWindowProc(record.hwnd, record.previous);
        }
    } else {
        // A record further down is unhooked by handing its previous procedure to the record above.
        // Removing A from {A, B} gives B the procedure A had saved, so B no longer looks for a
        // record below.
        WindowRecord& above = *chain[static_cast<std::size_t>(place) + 1];
        if (above.previous != &SharedProcedure) return;
        above.previous = record.previous;
    }
    // This can drop the last stored reference to the record. The caller's shared pointer keeps it
    // alive for the rest of Forward.
    chain.erase(chain.begin() + place);
    if (chain.empty()) Chains().erase(found);
}

// Runs one record's share of a message: before-callback, previous procedure, then either the end
// of the subclass or the after-callback. The keep argument must refer to a pointer held outside
// the chain, because EndSubclass can erase the chain's own.
platform::LResult Forward(const std::shared_ptr<WindowRecord>& keep, platform::WindowHandle hwnd, std::uint32_t msg,
                          platform::WParam wParam, platform::LParam lParam) {
    WindowRecord& record = *keep;
    // A callback or previous procedure that sends the same window another message comes back here
    // with depth 2 or more. Unhooking waits for depth 1, so no outer call of this record is still
    // in progress when its chain entry goes.
    ++record.depth;
    bool handled = false;
    platform::LResult result = 0;
    if (record.valid && record.callback && record.before.Matches(msg)) {
        // The callback receives handled and result by reference but the message and its parameters
        // by value, so it can answer a message but not alter what is passed on.
        record.callback(true, handled, result, hwnd, msg, wParam, lParam, record.userValue);
    }
    // WM_DESTROY goes on to the previous procedure even when the callback set handled, and the
    // result the callback gave is then overwritten.
    if (msg == platform::WM_DESTROY) {
        record.shutdown = 2;  // the window goes whatever the callback said
    } else if (handled) {
        // A handled message leaves here, so the previous procedure, the shutdown test and the
        // after-callback are all skipped. The depth has to be taken back on each way out, or the
        // record would never again see depth 1.
        --record.depth;
        return result;
    }
    result = CallPrevious(record, hwnd, msg, wParam, lParam);
    // Tested after the previous procedure has returned, so the procedures below still get the
    // closing message. A record that ends here makes no after-call.
    if (record.depth == 1 && record.shutdown != 0) {
        EndSubclass(record);
        --record.depth;
        return result;
    }
    // ssc_Release empties the tables, so a release made during the before-call or inside the
    // previous procedure also suppresses this call.
    if (record.valid && record.callback && record.after.Matches(msg)) {
        record.callback(false, handled, result, hwnd, msg, wParam, lParam, record.userValue);
    }
    --record.depth;
    return result;
}

// The procedure installed in every subclassed window. It enters the chain at its last record and
// holds its own reference, so a callback may release the subclass while the message is still under
// way.
platform::LResult SharedProcedure(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                                  platform::LParam lParam) {
    const auto found = Chains().find(hwnd);
    // A chain can be empty for a moment, between its creation in ssc_Subclass and the adding of
    // the first record.
    if (found == Chains().end() || found->second.empty()) return 0;
    const std::shared_ptr<WindowRecord> top = found->second.back();
    return Forward(top, hwnd, msg, wParam, lParam);
}

// ---- the callback pool -------------------------------------------------------

constexpr std::size_t POOL = WindowSubclasser::CALLBACK_POOL;
// Parameter counts run from 0 to 8, which makes 9 functions for each slot.
constexpr std::size_t ARITIES = WindowSubclasser::MAX_CALLBACK_PARAMS + 1;

// A null entry is a free slot. The pool is common to all owners, so one owner's addresses reduce
// what the others can get.
std::array<std::shared_ptr<CallbackRecord>, POOL>& Slots() {
    static std::array<std::shared_ptr<CallbackRecord>, POOL> pool;
    return pool;
}

// Looks the record up at call time, so an address still held after its release answers 0 until the
// slot is taken again.
std::intptr_t InvokeSlot(std::size_t slot, std::span<const std::intptr_t> args) {
    const std::shared_ptr<CallbackRecord> record = Slots()[slot];  // alive until the method returns
    if (!record || !record->valid || !record->method) return 0;
    return record->method(args);
}

// Ignores its number and yields T, which lets an index pack of length N expand into N parameters
// of the same type.
template <std::size_t, typename T>
using Repeat = T;

template <std::size_t Slot, typename Indices>
struct Trampoline;

// A plain function pointer has no room for a record, so the slot number is compiled into the
// function. With slot 3 and two indices, Call(a, b) packs {a, b} and passes them to InvokeSlot(3).
template <std::size_t Slot, std::size_t... I>
struct Trampoline<Slot, std::index_sequence<I...>> {
    static std::intptr_t Call(Repeat<I, std::intptr_t>... args) {
        const std::array<std::intptr_t, sizeof...(I)> values{args...};
        return InvokeSlot(Slot, values);
    }
};

using AddressTable = std::array<std::array<std::uintptr_t, ARITIES>, POOL>;

// Fills one slot's row so that the column equals the parameter count: row[2] is the function
// taking two arguments.
template <std::size_t Slot, std::size_t... N>
void FillSlot(std::array<std::uintptr_t, ARITIES>& row, std::index_sequence<N...>) {
    ((row[N] = reinterpret_cast<std::uintptr_t>(&Trampoline<Slot, std::make_index_sequence<N>>::Call)), ...);
}

template <std::size_t... S>
AddressTable BuildAddresses(std::index_sequence<S...>) {
    AddressTable table{};
    (FillSlot<S>(table[S], std::make_index_sequence<ARITIES>{}), ...);
    return table;
}

// Built once, at the first request: 16 slots by 9 parameter counts, 144 addresses.
const AddressTable& Addresses() {
    static const AddressTable table = BuildAddresses(std::make_index_sequence<POOL>{});
    return table;
}

// Indexes without a check. scb_SetCallbackAddr has to reject counts outside 0 to 8 before it
// creates a record.
std::uintptr_t AddressOf(const CallbackRecord& record) {
    return Addresses()[record.slot][static_cast<std::size_t>(record.paramCount)];
}

// Clears the slot only while it still holds this very record. The caller needs a reference of its
// own, since the pool's may be dropped here.
void FreeSlot(CallbackRecord& record) {
    record.valid = false;
    if (Slots()[record.slot].get() == &record) Slots()[record.slot].reset();
}

// A 32-bit value takes at most 8 digits, so 16 characters hold it with the terminator. 15 becomes
// "F".
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// ---- message tables ------------------------------------------------------------

bool MessageTable::Matches(std::uint32_t msg) const {
    // Tested before the entries, so a table set to ALL_MESSAGES also matches message 0.
    if (count == -1) return true;
    for (std::int32_t i = 0; i < count && i < MSG_ENTRIES; ++i) {
        if (entries[i] == msg && entries[i] != 0) return true;  // a free slot is no WM_NULL entry
    }
    return false;
}

void WindowSubclasser::zAddMsg(std::uint32_t uMsg, MessageTable& table) {
    if (uMsg == ALL_MESSAGES) {
        table.count = -1;
        return;
    }
    if (table.count >= MSG_ENTRIES) {
        zShowError("zAddMsg",
                   "Message table overflow. Either increase the value of Const MSG_ENTRIES or use ALL_MESSAGES "
                   "instead of specific message values");
        return;
    }
    // Takes the first freed slot up to count, and extends count only when it meets none. {5, 0, 7}
    // takes 9 in its second slot and count stays 3; {5, 7} takes it in a third and count becomes
    // 3.
    for (std::int32_t entry = 1; entry <= MSG_ENTRIES; ++entry) {
        std::uint32_t& slot = table.entries[entry - 1];
        if (entry > table.count) {
            slot = uMsg;
            table.count = entry;
            return;
        }
        if (slot == 0) {
            slot = uMsg;
            return;
        }
        if (slot == uMsg) return;
    }
}

// Zeroes the slot and leaves count and the later entries where they are, so the gap can be filled
// by zAddMsg. A table at -1 lists no single messages, so removing one from it reports an error and
// the table goes on matching everything.
void WindowSubclasser::zDelMsg(std::uint32_t uMsg, MessageTable& table) {
    if (uMsg == ALL_MESSAGES) {
        table.count = 0;
        return;
    }
    for (std::int32_t entry = 1; entry <= table.count && entry <= MSG_ENTRIES; ++entry) {
        if (table.entries[entry - 1] == uMsg) {
            table.entries[entry - 1] = 0;
            return;
        }
    }
    zShowError("zDelMsg", "Message &H" + Hex(uMsg) + " not found in table");
}

// ---- the owner's operations ----------------------------------------------------

WindowSubclasser::WindowSubclasser(std::string ownerClassName, CallbackOwner self)
    : className_(std::move(ownerClassName)), self_(std::move(self)) {}

// May run inside one of the owner's own callbacks. The records then stay in their chains with
// empty tables, so they pass messages on without calling the owner again.
WindowSubclasser::~WindowSubclasser() {
    ssc_ReleaseAll();
    scb_ReleaseAll();
}

bool WindowSubclasser::ssc_Subclass(platform::WindowHandle hWnd, UserValue userValue,
                                    const CallbackOwner* callbackOwner, bool /*unicode*/) {
    constexpr std::string_view routine = "ssc_Subclass";
    if (!platform::IsWindow(hWnd)) {
        zShowError(routine, "Invalid window handle");
        return false;
    }
    // Every window of our layer belongs to this process: nothing to check there.
    const CallbackOwner& owner = callbackOwner != nullptr ? *callbackOwner : self_;
    if (!owner.messageCallback) {
        zShowError(routine, "Callback method not found");
        return false;
    }
    const std::string noMemory = "VirtualAlloc failed, error: " + std::to_string(ENOMEM);
    std::shared_ptr<WindowRecord> record;
    try {
        record = std::make_shared<WindowRecord>();
    } catch (const std::bad_alloc&) {
        zShowError(routine, noMemory);
        return false;
    }
    for (const auto& existing : windows_) {
        // Blocks only a second live subclass by this owner. Another WindowSubclasser may hook the
        // same window and gets its own record in the chain.
        if (existing->hwnd == hWnd && existing->valid) {
            zShowError(routine, "Window handle is already subclassed");
            return false;
        }
    }
    DropWindow(hWnd);  // an ended subclass of an earlier window under this handle

    record->hwnd = hWnd;
    record->callback = owner.messageCallback;
    record->userValue = userValue;
    Chain* chainSlot = nullptr;
    try {  // nothing may fail once the procedure is in place
        chainSlot = &Chains()[hWnd];
        // Room is reserved in both vectors now, so the two push_back calls after the hook cannot
        // throw and leave a window hooked without a record.
        chainSlot->reserve(chainSlot->size() + 1);
        windows_.reserve(windows_.size() + 1);
    } catch (const std::bad_alloc&) {
        zShowError(routine, noMemory);
        return false;
    }
    Chain& chain = *chainSlot;
    if (platform::GetWindowProc(hWnd) != &SharedProcedure) chain.clear();  // left over from a window gone
    // If another record already hooks the window, the returned procedure is SharedProcedure
    // itself, which CallPrevious takes as the sign to step down the chain.
    const platform::WindowProc previous = platform::SetWindowProc(hWnd, &SharedProcedure);
    if (previous == nullptr) {
        // Saved first, because the cleanup and the building of the message could change errno.
        const int error = errno;
        if (chain.empty()) Chains().erase(hWnd);
        zShowError(routine, "SetWindowLong failed, error #" + std::to_string(error));
        return false;
    }
    record->previous = previous;
    chain.push_back(record);
    windows_.push_back(std::move(record));
    windowsCreated_ = true;
    return true;
}

// Gives a record only while its subclass is live. An unknown handle is reported by zMap_VFunction,
// while a record that has already ended yields nullptr without a report. The cast holds because
// ThunkKind::Window searches windows_ alone.
WindowSubclasser::WindowRecord* WindowSubclasser::LiveWindow(platform::WindowHandle hWnd) {
    ThunkRecord* record = zMap_VFunction(static_cast<std::intptr_t>(hWnd), ThunkKind::Window);
    return record != nullptr && record->valid ? static_cast<WindowRecord*>(record) : nullptr;
}

// Drops the owner's reference only; a record still in the chain goes on passing messages.
void WindowSubclasser::DropWindow(platform::WindowHandle hWnd) {
    std::erase_if(windows_, [hWnd](const std::shared_ptr<WindowRecord>& r) { return r->hwnd == hWnd; });
}

void WindowSubclasser::ssc_AddFilter(platform::WindowHandle hWnd, std::uint32_t uMsg, std::int32_t when) {
    WindowRecord* record = LiveWindow(hWnd);
    if (record == nullptr) return;
    if ((when & FILTER_BEFORE) != 0) zAddMsg(uMsg, record->before);
    if ((when & FILTER_AFTER) != 0) zAddMsg(uMsg, record->after);
}

// Each chosen table is searched by itself, so FILTER_BOTH for a message listed in one of them
// still reports the other as not found.
void WindowSubclasser::ssc_RemoveFilter(platform::WindowHandle hWnd, std::uint32_t uMsg, std::int32_t when) {
    WindowRecord* record = LiveWindow(hWnd);
    if (record == nullptr) return;
    if ((when & FILTER_BEFORE) != 0) zDelMsg(uMsg, record->before);
    if ((when & FILTER_AFTER) != 0) zDelMsg(uMsg, record->after);
}

// Marks the record, empties its tables and sends WM_NULL so that Forward can unhook it. Called
// from inside a callback, that message runs at depth 2 and the unhooking is left to a later pass
// at depth 1. The local shared pointer keeps the record alive throughout.
void WindowSubclasser::ssc_Release(platform::WindowHandle hWnd) {
    if (zMap_VFunction(static_cast<std::intptr_t>(hWnd), ThunkKind::Window) == nullptr) return;
    std::shared_ptr<WindowRecord> record;
    for (const auto& r : windows_) {
        if (r->hwnd == hWnd) record = r;
    }
    // A record that ended with its window has nothing left to unhook and is simply dropped.
    if (record->valid) {
        record->shutdown = 1;
        zDelMsg(ALL_MESSAGES, record->before);
        zDelMsg(ALL_MESSAGES, record->after);
        // Ends the subclass now, or when the window's outermost message returns.
        platform::SendMessage(hWnd, WM_NULL, 0, 0);
    }
    DropWindow(hWnd);
}

void WindowSubclasser::ssc_ReleaseAll() {
    // Works on a copy, since ssc_Release removes entries from windows_ and a message sent
    // meanwhile can lead to further removals. The search inside the loop skips records that have
    // gone in the meantime.
    const std::vector<std::shared_ptr<WindowRecord>> registered = windows_;
    for (auto it = registered.rbegin(); it != registered.rend(); ++it) {
        const std::shared_ptr<WindowRecord>& record = *it;
        if (std::find(windows_.begin(), windows_.end(), record) == windows_.end()) continue;
        if (record->valid) {
            ssc_Release(record->hwnd);
        } else {
            std::erase(windows_, record);
        }
    }
}

// Goes straight to what lies below this owner's record, without running its callbacks or touching
// its depth. A before-callback can use it to obtain the previous result, adjust it and set
// handled.
platform::LResult WindowSubclasser::ssc_CallPrevious(platform::WindowHandle hWnd, std::uint32_t uMsg,
                                                     platform::WParam wParam, platform::LParam lParam) {
    WindowRecord* found = LiveWindow(hWnd);
    if (found == nullptr) return 0;
    std::shared_ptr<WindowRecord> record;
    for (const auto& r : windows_) {
        if (r.get() == found) record = r;
    }
    return CallPrevious(*record, hWnd, uMsg, wParam, lParam);
}

// 0 is also the answer when there is no live subclass, so a stored 0 cannot be told apart from
// that case.
WindowSubclasser::UserValue WindowSubclasser::ssc_GetUserValue(platform::WindowHandle hWnd) {
    WindowRecord* record = LiveWindow(hWnd);
    return record != nullptr ? record->userValue : 0;
}

void WindowSubclasser::ssc_SetUserValue(platform::WindowHandle hWnd, UserValue newValue) {
    WindowRecord* record = LiveWindow(hWnd);
    if (record != nullptr) record->userValue = newValue;
}

// The pointer leads into the record and lasts no longer than it does. Unlike LiveWindow, a missing
// window gives nullptr without an error report.
MessageTable* WindowSubclasser::BeforeTable(platform::WindowHandle hWnd) {
    for (const auto& r : windows_) {
        if (r->hwnd == hWnd && r->valid) return &r->before;
    }
    return nullptr;
}

MessageTable* WindowSubclasser::AfterTable(platform::WindowHandle hWnd) {
    for (const auto& r : windows_) {
        if (r->hwnd == hWnd && r->valid) return &r->after;
    }
    return nullptr;
}

// Returns released records too, so that the release functions can drop them; callers that need a
// live one test valid. The pointer does not own the record and is good only while the registry or
// another holder keeps it.
ThunkRecord* WindowSubclasser::zMap_VFunction(std::intptr_t id, ThunkKind kind) {
    constexpr std::string_view routine = "zMap_VFunction";
    if (kind == ThunkKind::Window) {
        if (!windowsCreated_) {
            zShowError(routine, "Thunk hasn't been initialized");
            return nullptr;
        }
        for (const auto& r : windows_) {
            if (r->hwnd == static_cast<platform::WindowHandle>(id)) return r.get();
        }
    } else if (kind == ThunkKind::Callback) {
        if (!callbacksCreated_) {
            zShowError(routine, "Thunk hasn't been initialized");
            return nullptr;
        }
        for (const auto& r : callbacks_) {
            if (r->ordinal == id) return r.get();
        }
    } else {
        zShowError("zMap_Vfunction", "Invalid thunk type passed");
        return nullptr;
    }
    zShowError(routine, "Thunk type for ID of " + std::to_string(id) + " does not exist");
    return nullptr;
}

// ---- callback addresses --------------------------------------------------------

std::uintptr_t WindowSubclasser::scb_SetCallbackAddr(std::int32_t paramCount, std::int32_t ordinal,
                                                     const CallbackOwner* callbackOwner) {
    constexpr std::string_view routine = "scb_SetCallbackAddr";
    // Set before the checks, so even a failed request counts as first use and later lookups report
    // a missing ordinal instead.
    callbacksCreated_ = true;
    for (const auto& r : callbacks_) {
        // An ordinal that is already bound keeps its address, and the paramCount and owner passed
        // now are not looked at. Binding it differently takes an scb_Release first.
        if (r->ordinal == ordinal && r->valid) return AddressOf(*r);
    }
    if (paramCount < 0 || paramCount > MAX_CALLBACK_PARAMS) {
        zShowError(routine, "Invalid Parameter count");
        return 0;
    }
    const CallbackOwner& owner = callbackOwner != nullptr ? *callbackOwner : self_;
    const auto declared = static_cast<std::int32_t>(owner.methods.size());
    // Ordinals count from the end of the list: with three methods, ordinal 1 is index 2 and
    // ordinal 3 is index 0. An empty function in that place is refused as well.
    if (ordinal < 1 || ordinal > declared || !owner.methods[static_cast<std::size_t>(declared - ordinal)]) {
        zShowError(routine, "Callback address not found.");
        return 0;
    }
    const auto free = std::find(Slots().begin(), Slots().end(), nullptr);
    if (free == Slots().end()) {
        zShowError(routine, "VirtualAlloc failed, error: " + std::to_string(ENOMEM));
        return 0;
    }
    auto record = std::make_shared<CallbackRecord>();
    // The method is copied, so the CallbackOwner passed in need not outlive this call.
    record->method = owner.methods[static_cast<std::size_t>(declared - ordinal)];
    record->paramCount = paramCount;
    record->ordinal = ordinal;
    record->slot = static_cast<std::size_t>(free - Slots().begin());
    callbacks_.push_back(record);
    *free = record;
    return AddressOf(*record);
}

void WindowSubclasser::scb_Release(std::int32_t ordinal) {
    ThunkRecord* found = zMap_VFunction(ordinal, ThunkKind::Callback);
    if (found == nullptr) return;
    auto* record = static_cast<CallbackRecord*>(found);
    // The slot is freed first, while callbacks_ still holds the record that the raw pointer refers
    // to.
    if (record->valid) FreeSlot(*record);
    std::erase_if(callbacks_, [record](const std::shared_ptr<CallbackRecord>& r) { return r.get() == record; });
}

void WindowSubclasser::scb_ReleaseAll() {
    while (!callbacks_.empty()) {
        // This copy keeps the record alive after it leaves the list, until its slot is freed.
        const std::shared_ptr<CallbackRecord> record = callbacks_.back();
        callbacks_.pop_back();
        if (record->valid) FreeSlot(*record);
    }
}

void WindowSubclasser::zShowError(std::string_view routine, std::string_view message) {
    const std::string where = className_ + "." + std::string(routine);
    // The view need not end in a terminator, so its length is passed along with it.
    syslog(LOG_ERR, "%s: %.*s", where.c_str(), static_cast<int>(message.size()), message.data());
    platform::ShowMessageBox(std::string(message) + ".", "Error in " + where);
}

}  // namespace listview
