// Why a download failed, as its row's tool tip and the status bar say it, in
// Spanish: "Error: Conexión rechazada (127.0.0.1:9)", "Error: El servidor
// respondió HTTP 404 Not Found", "Error: No se puede crear el archivo:
// /home/ana/Descargas/a.bin". The terminal tool tells the engine's English.
#pragma once

#include <cstdint>
#include <string>

namespace mainwindow {

// number and description are the engine's last error; url the download's.
// Failures of the connection itself (socket and resolver errors) name the
// host and port they were for. Empty when there is no error to tell.
std::string FailureText(std::int32_t number, const std::string& description, const std::string& url);

// The Spanish of one failure: the table's text with what the engine's
// English says of where (a quoted file, host or name, a proxy, a control
// file, or what follows the heading) and the system's reason at its end in
// Spanish (SystemReasons.h); a number without a Spanish text keeps its
// description.
std::string SpanishReason(std::int32_t number, const std::string& description);

}  // namespace mainwindow
