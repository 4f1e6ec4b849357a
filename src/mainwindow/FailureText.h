// Why a download failed, as its row's tool tip and the status bar say it:
// "Error: HTTP 404 Not Found", "Error: Connection refused (127.0.0.1:9)".
#pragma once

#include <cstdint>
#include <string>

namespace mainwindow {

// number and description are the engine's last error; url the download's.
// Failures of the connection itself (socket and resolver errors) name the
// host and port they were for. Empty when there is no error to tell.
std::string FailureText(std::int32_t number, const std::string& description, const std::string& url);

}  // namespace mainwindow
