/*
 * Turns dropped or pasted text into a list of URLs and strips toolbar captions for the menu, both
 * by way of the same trimming.
 */
#include "mainwindow/ListCommands.h"

namespace mainwindow {

namespace {

// Text made of blanks alone gives an empty string. Counting "\r" as a blank lets lines ending in
// "\r\n" come out whole.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::vector<std::string> UrlsInText(const std::string& text) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    // A last line without a newline is still read: in "a\nb" start goes 0, 2, 4 and the loop ends
    // past size 3.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.find_first_of(" \t") != std::string::npos) continue;
        urls.push_back(line);
    }
    return urls;
}

std::string MenuCaption(const std::string& toolbarCaption) { return Trimmed(toolbarCaption); }

}  // namespace mainwindow
