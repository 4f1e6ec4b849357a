// The download state shared by a connection, a download and its readers; its
// word is the value-th of "Parado,Conectando,Conectado,Descargando,Completo,
// Cancelado,Pausado,Error".
#pragma once

#include <cstdint>

namespace engine {

// A plain enumeration: the states are stored, compared and shown as numbers.
enum DownloadState : std::int32_t {
    StateStopped = 0,
    StateConnecting = 1,
    StateConnected = 2,
    StateDownloading = 3,
    StateComplete = 4,
    StateCancelled = 5,
    StatePaused = 6,
    StateError = 7,
};

// Connecting, connected or receiving: a connection whose request is under way.
constexpr bool IsUnderWay(std::int32_t state) {
    return state == StateConnecting || state == StateConnected || state == StateDownloading;
}

}  // namespace engine
