/*
 * Routes socket and host-lookup notifications, which arrive as messages to one shared window, to
 * the CSocketMaster object behind each handle. The state of the process sits in a single Module:
 * its tables say which object gets a handle's messages, and its registries record which handles
 * are known, the one for accepted sockets also sharing ownership of its objects. The first
 * RegisterSocket creates the window and puts RoutingProc in front of its procedure; unregistering
 * the last socket takes both down. Separately, a count of live objects resets the tables when it
 * falls back to zero. Nothing here takes a lock.
 */
#include "sockets/modSocketMaster.h"

#include <map>
#include <optional>
#include <vector>

#include "platform/ErrorTable.h"
#include "sockets/CSocketMaster.h"
#include "sockets/SocketException.h"

namespace sockets::modSocketMaster {
namespace {

using platform::net::RequestHandle;
using platform::net::Socket;

constexpr Socket FreeSocket = -1;
constexpr RequestHandle FreeRequest = ~RequestHandle{0};

// Two parallel arrays, 1-based (slot 0 unused), plus the count of slots in
// use or freed since the last reset.
template <class Handle>
struct Table {
    std::vector<Handle> handles;
    std::vector<CSocketMaster*> objects;
    std::int32_t count = 0;

    Table() { Shrink(); }

    // Back to the starting size of two entries: the unused slot 0 and an empty slot 1.
    void Shrink() {
        handles.assign(2, Free());
        objects.assign(2, nullptr);
        count = 0;
    }
    static constexpr Handle Free() {
        if constexpr (std::is_same_v<Handle, Socket>) {
            return FreeSocket;
        } else {
            return FreeRequest;
        }
    }
    // Reuses the first freed slot before growing: with slots 1 to 3 in use and 2 freed, the next
    // handle goes into 2 and count stays 3.
    void Put(Handle handle, CSocketMaster* object) {
        for (std::int32_t i = 1; i <= count; ++i) {
            if (handles[i] == Free()) {
                handles[i] = handle;
                objects[i] = object;
                return;
            }
            if (handles[i] == handle) return;  // the earlier object keeps it
        }
        ++count;
        // The arrays start with two entries, so the first handle fits as they are; the second
        // makes count 2 and grows them to three.
        if (static_cast<std::size_t>(count) >= handles.size()) {
            handles.resize(count + 1, Free());
            objects.resize(count + 1, nullptr);
        }
        handles[count] = handle;
        objects[count] = object;
    }
    // Leaves count alone, because slots after this one may still be in use; the hole waits for the
    // next Put.
    void FreeSlot(Handle handle) {
        for (std::int32_t i = 1; i <= count; ++i) {
            if (handles[i] == handle) {
                handles[i] = Free();
                objects[i] = nullptr;
                return;
            }
        }
    }
    CSocketMaster* Find(Handle handle) const {
        for (std::int32_t i = 1; i <= count; ++i) {
            if (handles[i] == handle) return objects[i];
        }
        return nullptr;
    }
    // One object can hold several slots, so this goes through the whole table, where FreeSlot
    // stops at its first match.
    void Forget(const CSocketMaster* object) {
        for (std::int32_t i = 1; i <= count; ++i) {
            if (objects[i] == object) {
                handles[i] = Free();
                objects[i] = nullptr;
            }
        }
    }
};

struct Module {
    bool serviceStarted = false;
    std::int32_t liveObjects = 0;
    bool routingPrepared = false;
    platform::WindowHandle window = 0;
    platform::WindowHandle attachedWindow = 0;
    platform::WindowProc previousProc = nullptr;
    // Being engaged also tells RegisterSocket that the window has been made and routed. Its
    // pointers are not read back: lookups here ask for the key alone, and messages go by the
    // table.
    std::optional<std::map<std::string, CSocketMaster*>> socketRegistry;
    // Holds a share of each accepted object, which keeps it alive until its handle is
    // unregistered.
    std::optional<std::map<std::string, std::shared_ptr<CSocketMaster>>> acceptRegistry;
    Table<Socket> sockets;
    Table<RequestHandle> resolutions;
};

// Never destroyed: objects may still go away during static destruction.
Module& M() {
    static Module* module = new Module;
    return *module;
}

std::string Key(Socket handle) { return "S" + std::to_string(handle); }

[[noreturn]] void RaiseLastError(const char* source) {
    // Read before anything else, so that no later call can replace the code.
    const int code = platform::net::LastError();
    throw SocketException(code, source, WinsockErrorText(code));
}

// Reads the tables as they stand now and touches nothing after the call:
// the object's handler may release it and the window with it.
platform::LResult RoutingProc(platform::WindowHandle hwnd, std::uint32_t msg, platform::WParam wParam,
                              platform::LParam lParam) {
    CSocketMaster* target = nullptr;
    if (msg == ResolutionMessage) {
        target = M().resolutions.Find(static_cast<RequestHandle>(wParam));
    } else if (msg == SocketMessage) {
        target = M().sockets.Find(static_cast<Socket>(wParam));
    } else {
        // Messages of other kinds go to the procedure the window had before routing was attached.
        return platform::CallWindowProc(M().previousProc, hwnd, msg, wParam, lParam);
    }
    // A notification for a handle no longer in the table finds no object and is dropped.
    if (target != nullptr) CSocketMaster::RouteMessage(target, hwnd, msg, wParam, lParam);
    return 0;
}

void AttachRouting(platform::WindowHandle window) {
    Module& m = M();
    // The old procedure has to be saved before it is replaced: RoutingProc passes messages on to
    // it and DetachRouting puts it back.
    m.previousProc = platform::GetWindowProc(window);
    platform::SetWindowProc(window, &RoutingProc);
    m.attachedWindow = window;
}

void DetachRouting() {
    Module& m = M();
    if (m.attachedWindow == 0) return;
    // With count at 0 lookups find nothing, although the old entries stay in the arrays; later
    // Puts write over them from slot 1 on. Pending lookups lose their route here too, not just
    // sockets.
    m.sockets.count = 0;
    m.resolutions.count = 0;
    platform::SetWindowProc(m.attachedWindow, m.previousProc);
    m.attachedWindow = 0;
    m.previousProc = nullptr;
}

}  // namespace

// Each call adds to the live count, so each needs its FinalizeProcesses; the flags change on the
// first one alone.
int InitiateProcesses() {
    Module& m = M();
    ++m.liveObjects;
    if (m.serviceStarted) return 0;
    m.routingPrepared = true;
    m.serviceStarted = true;
    // The system's sockets need no start-up here; the count and flag still
    // decide when the window and tables are torn down.
    return 0;
}

int FinalizeProcesses() {
    Module& m = M();
    --m.liveObjects;
    // The last object to go resets everything for a fresh start. DetachRouting comes first, so the
    // window has its own procedure back before the tables are emptied.
    if (m.liveObjects == 0 && m.serviceStarted) {
        DetachRouting();
        m.routingPrepared = false;
        m.sockets.Shrink();
        m.resolutions.Shrink();
        m.serviceStarted = false;
    }
    return 0;
}

bool RegisterSocket(Socket handle, CSocketMaster* object, bool selectEvents) {
    Module& m = M();
    if (!m.socketRegistry) {
        if (CreateWinsockMessageWindow() != 0) {
            throw SocketException(ErrOutOfMemory, "modSocketMaster.RegisterSocket", TextOutOfMemory);
        }
        // Engaged only once the window exists: after a failed creation the registry is still
        // absent, and the next call tries again.
        m.socketRegistry.emplace();
        AttachRouting(m.window);
    }
    // The slot is filled before notifications are requested, so the first of them already finds
    // its object.
    m.sockets.Put(handle, object);
    if (selectEvents &&
        platform::net::AsyncSelect(handle, m.window, SocketMessage, SelectedEvents) == platform::net::SocketError) {
        RaiseLastError("modSocketMaster.RegisterSocket");
    }
    // emplace leaves an entry that is already there as it is.
    m.socketRegistry->emplace(Key(handle), object);
    return true;
}

void UnregisterSocket(Socket handle) {
    Module& m = M();
    m.sockets.FreeSlot(handle);
    if (m.socketRegistry) m.socketRegistry->erase(Key(handle));
    // With no socket left, the routing is taken off before the window it sits on is destroyed. The
    // next RegisterSocket builds both anew.
    if (!m.socketRegistry || m.socketRegistry->empty()) {
        m.socketRegistry.reset();
        DetachRouting();
        // A window that cannot be destroyed does not make unregistering fail.
        try {
            DestroyWinsockMessageWindow();
        } catch (const SocketException&) {
        }
    }
}

bool IsSocketRegistered(Socket handle) {
    const Module& m = M();
    return m.socketRegistry && m.socketRegistry->count(Key(handle)) != 0;
}

// Redirects later messages of the handle by changing the table alone; a handle that is not in it
// is ignored.
void ReassignSocket(Socket handle, CSocketMaster* object) {
    Module& m = M();
    for (std::int32_t i = 1; i <= m.sockets.count; ++i) {
        if (m.sockets.handles[i] == handle) {
            m.sockets.objects[i] = object;
            return;
        }
    }
}

RequestHandle StartHostResolution(const std::string& host, platform::net::HostEntry* buffer, CSocketMaster* object) {
    Module& m = M();
    const RequestHandle request = platform::net::AsyncGetHostByName(m.window, ResolutionMessage, host, buffer);
    // A request of 0 gets no slot and is handed back to the caller as it is. Others keep theirs
    // until UnregisterResolution, ForgetObject or a reset of the tables.
    if (request != 0) m.resolutions.Put(request, object);
    return request;
}

void UnregisterResolution(RequestHandle handle) { M().resolutions.FreeSlot(handle); }

void RegisterAcceptedSocket(Socket handle) {
    Module& m = M();
    auto holder = CSocketMaster::Create();
    // The new object takes the socket over before it is stored, so if Accept throws, the registry
    // is unchanged.
    holder->Accept(handle);
    if (!m.acceptRegistry) m.acceptRegistry.emplace();
    m.acceptRegistry->emplace(Key(handle), std::move(holder));
}

bool IsAcceptedSocketRegistered(Socket handle) {
    const Module& m = M();
    return m.acceptRegistry && m.acceptRegistry->count(Key(handle)) != 0;
}

// The caller gets a share of its own, so the object outlives UnregisterAcceptedSocket for as long
// as that share is held.
std::shared_ptr<CSocketMaster> GetAcceptedSocketObject(Socket handle) {
    const Module& m = M();
    if (!m.acceptRegistry) return nullptr;
    auto it = m.acceptRegistry->find(Key(handle));
    return it == m.acceptRegistry->end() ? nullptr : it->second;
}

void UnregisterAcceptedSocket(Socket handle) {
    Module& m = M();
    if (!m.acceptRegistry) return;
    auto it = m.acceptRegistry->find(Key(handle));
    if (it == m.acceptRegistry->end()) return;
    // Released after the registry is consistent again: its destructor calls back here.
    std::shared_ptr<CSocketMaster> released = std::move(it->second);
    m.acceptRegistry->erase(it);
    if (m.acceptRegistry->empty()) m.acceptRegistry.reset();
}

// Clears the object from both tables, so that no later message is routed to it. The registries are
// left alone.
void ForgetObject(const CSocketMaster* object) {
    M().sockets.Forget(object);
    M().resolutions.Forget(object);
}

std::string WinsockErrorText(std::int32_t code) { return platform::SocketErrorText(code); }

// Reports failure by its return value, where DestroyWinsockMessageWindow throws.
int CreateWinsockMessageWindow() {
    Module& m = M();
    m.window = platform::CreateWindow("STATIC", "SOCKET_WINDOW");
    return m.window == 0 ? ErrOutOfMemory : 0;
}

int DestroyWinsockMessageWindow() {
    Module& m = M();
    // Without a window there is nothing to do, so a repeated call is harmless.
    if (m.window == 0) return 0;
    if (!platform::DestroyWindow(m.window)) {
        throw SocketException(ErrOutOfMemory, "modSocketMaster.DestroyWinsockMessageWindow", TextOutOfMemory);
    }
    m.window = 0;
    return 0;
}

// Shifted as unsigned so that the sign is not carried down: 0x00050010 gives 5, and -1 gives
// 65535.
std::int32_t HiWord(std::int32_t value) { return static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFF); }

std::int32_t LoWord(std::int32_t value) { return value & 0xFFFF; }

// Reads the same 16 bits as unsigned: -1 becomes 65535 and -25536 becomes 40000.
std::int32_t UnsignedWord(std::int16_t value) { return value < 0 ? value + 65536 : value; }

// The reverse of UnsignedWord: 40000 becomes 40000 - 65536 = -25536, while 32767 stays as it is.
// Values outside 0 to 65535 throw.
std::int16_t SignedWord(std::int32_t value) {
    if (value < 0 || value > 65535) throw SocketException(ErrOverflow, "", TextOverflow);
    return static_cast<std::int16_t>(value > 32767 ? value - 65536 : value);
}

std::string TextFromPointer(const char* text) { return text == nullptr ? std::string() : std::string(text); }

bool ServiceStarted() { return M().serviceStarted; }
std::int32_t LiveObjectCount() { return M().liveObjects; }
platform::WindowHandle MessageWindow() { return M().window; }
bool RoutingAttached() { return M().attachedWindow != 0; }
std::int32_t SocketTableCount() { return M().sockets.count; }
std::int32_t ResolutionTableCount() { return M().resolutions.count; }

// Slots are 1-based; an index outside 1 to count gives the same pair as a freed slot.
std::pair<Socket, CSocketMaster*> SocketTableSlot(std::int32_t i) {
    const Module& m = M();
    if (i < 1 || i > m.sockets.count) return {FreeSocket, nullptr};
    return {m.sockets.handles[i], m.sockets.objects[i]};
}

std::pair<RequestHandle, CSocketMaster*> ResolutionTableSlot(std::int32_t i) {
    const Module& m = M();
    if (i < 1 || i > m.resolutions.count) return {FreeRequest, nullptr};
    return {m.resolutions.handles[i], m.resolutions.objects[i]};
}

bool SocketRegistryExists() { return M().socketRegistry.has_value(); }
bool AcceptRegistryExists() { return M().acceptRegistry.has_value(); }

// Works on the table directly: no registry entry, no window and no request for notifications,
// unlike RegisterSocket.
void PutSocketSlot(Socket handle, CSocketMaster* object) { M().sockets.Put(handle, object); }
void FreeSocketSlot(Socket handle) { M().sockets.FreeSlot(handle); }
void PutResolutionSlot(RequestHandle handle, CSocketMaster* object) { M().resolutions.Put(handle, object); }

}  // namespace sockets::modSocketMaster
