/*
 * Reads URLs line by line, keeping their order and duplicates; trimming "\r" lets lists with
 * Windows line ends work too.
 */
#include "cli/UrlList.h"

namespace cli {

std::vector<std::string> ReadUrlList(std::istream& in) {
    std::vector<std::string> urls;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::size_t end = line.find_last_not_of(" \t\r");
        urls.push_back(line.substr(start, end - start + 1));
    }
    return urls;
}

}  // namespace cli
