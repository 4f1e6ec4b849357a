// Where the open window answers on the session bus: a second start of the
// window and the browser's host both reach it there.
#pragma once

namespace mainwindow {

inline constexpr const char* kBusService = "org.parvelio.Parvelio";
inline constexpr const char* kBusPath = "/org/parvelio/Parvelio";

}  // namespace mainwindow
