// Download keys: nine capital letters naming one download everywhere in the
// main window (its row, its picture, its entry in Downloads).
#pragma once

#include <functional>
#include <string>

namespace mainwindow {

inline constexpr int DownloadKeyLength = 9;

// Draws a key; when inUse says the key is taken, draws again. The generator
// is seeded once per process: seeding from the clock at every call would hand
// out the same key twice within one clock tick.
std::string CreateRandomKey(const std::function<bool(const std::string&)>& inUse = {});

}  // namespace mainwindow
