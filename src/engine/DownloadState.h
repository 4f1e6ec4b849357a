// The download state shared by a connection, a download and its readers; its
// word is the value-th of "Parado,Conectando,Conectado,Descargando,Completo,
// Cancelado,Pausado,Error".
#pragma once

#include <cstdint>

namespace engine {

inline constexpr std::int32_t StateStopped = 0;
inline constexpr std::int32_t StateConnecting = 1;
inline constexpr std::int32_t StateConnected = 2;
inline constexpr std::int32_t StateDownloading = 3;
inline constexpr std::int32_t StateComplete = 4;
inline constexpr std::int32_t StateCancelled = 5;
inline constexpr std::int32_t StatePaused = 6;
inline constexpr std::int32_t StateError = 7;

}  // namespace engine
