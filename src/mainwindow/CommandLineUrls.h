// The URLs given to the window's program (`parvelio URL...`, as the desktop
// entry passes them): they start at once, in the order given.
#pragma once

#include <string>
#include <vector>

namespace mainwindow {

// args without the program's name and without what Qt took for itself. Empty
// arguments are dropped; "--" ends the options, after it everything is a URL;
// before it, arguments beginning with "-" are options the window does not
// have and are left out.
std::vector<std::string> CommandLineUrls(const std::vector<std::string>& args);

}  // namespace mainwindow
