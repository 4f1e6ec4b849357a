// --help and --version of the window's program. They are answered before
// the window system is reached, so that they work without a display.
#pragma once

#include <string>
#include <vector>

namespace mainwindow {

enum class InfoOption { None, Help, Version };

// The first of --help and --version in args (without the program's name),
// before any "--" (after it everything is a URL).
InfoOption FindInfoOption(const std::vector<std::string>& args);

// What the option prints, ending in a newline.
std::string InfoText(InfoOption option);

}  // namespace mainwindow
