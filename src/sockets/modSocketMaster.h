// The per-process companion of every socket object: starts and stops the
// socket service with the object count, owns the hidden "SOCKET_WINDOW" on
// which the platform posts socket notifications (0x8001) and resolution
// replies (0x8000), routes each to the object that owns the socket or the
// request, keeps accepted sockets until a user object takes them over, and
// turns socket error codes into texts. UI thread only.
//
// The socket and resolution tables and the socket registry hold non-owning
// identities; a released object takes itself out of them. The accept
// registry owns its holding objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Net.h"
#include "platform/Resolver.h"
#include "platform/Window.h"

namespace sockets {

class CSocketMaster;

namespace modSocketMaster {

inline constexpr std::uint32_t ResolutionMessage = 0x8000;
inline constexpr std::uint32_t SocketMessage = 0x8001;
inline constexpr long SelectedEvents = platform::net::FD_ALL;  // 59

int InitiateProcesses();
int FinalizeProcesses();

bool RegisterSocket(platform::net::Socket handle, CSocketMaster* object, bool selectEvents);
void UnregisterSocket(platform::net::Socket handle);
bool IsSocketRegistered(platform::net::Socket handle);
void ReassignSocket(platform::net::Socket handle, CSocketMaster* object);

// 0 on failure (platform::net::LastError() tells why).
platform::net::RequestHandle StartHostResolution(const std::string& host, platform::net::HostEntry* buffer,
                                                 CSocketMaster* object);
void UnregisterResolution(platform::net::RequestHandle handle);

void RegisterAcceptedSocket(platform::net::Socket handle);
bool IsAcceptedSocketRegistered(platform::net::Socket handle);
std::shared_ptr<CSocketMaster> GetAcceptedSocketObject(platform::net::Socket handle);
void UnregisterAcceptedSocket(platform::net::Socket handle);

// Frees every table slot that still names the object; a released object calls
// it so that no message can be routed to it any more.
void ForgetObject(const CSocketMaster* object);

std::string WinsockErrorText(std::int32_t code);

int CreateWinsockMessageWindow();
int DestroyWinsockMessageWindow();

std::int32_t HiWord(std::int32_t value);
std::int32_t LoWord(std::int32_t value);
std::int32_t UnsignedWord(std::int16_t value);
std::int16_t SignedWord(std::int32_t value);  // raises 6 outside 0..65535
std::string TextFromPointer(const char* text);

// Read-only views of the module's state, for diagnostics and tests.
bool ServiceStarted();
std::int32_t LiveObjectCount();
platform::WindowHandle MessageWindow();
bool RoutingAttached();
std::int32_t SocketTableCount();
std::int32_t ResolutionTableCount();
// Slot i is 1-based; {-1, nullptr} for a free slot or an index out of range.
std::pair<platform::net::Socket, CSocketMaster*> SocketTableSlot(std::int32_t i);
std::pair<platform::net::RequestHandle, CSocketMaster*> ResolutionTableSlot(std::int32_t i);
bool SocketRegistryExists();
bool AcceptRegistryExists();

// Table maintenance alone, without the window or event selection: the rules
// that RegisterSocket and StartHostResolution apply.
void PutSocketSlot(platform::net::Socket handle, CSocketMaster* object);
void FreeSocketSlot(platform::net::Socket handle);
void PutResolutionSlot(platform::net::RequestHandle handle, CSocketMaster* object);

}  // namespace modSocketMaster
}  // namespace sockets
