// The URLs of -i: one a line; blank lines and lines starting with "#" are
// skipped, blanks around a URL dropped.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace cli {

std::vector<std::string> ReadUrlList(std::istream& in);

}  // namespace cli
