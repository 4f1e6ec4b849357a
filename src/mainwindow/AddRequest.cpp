/*
 * Reduces file names and header lines that come with a download request to a form fit for use,
 * dropping what does not pass instead of reporting it.
 */
#include "mainwindow/AddRequest.h"

#include <cstring>

namespace mainwindow {

namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool IsTokenChar(char c) {
    if (IsControl(c) || static_cast<unsigned char>(c) >= 0x80) return false;
    // strchr would also match a NUL, but IsControl has already refused it.
    return std::strchr("()<>@,;:\\\"/[]?={} \t", c) == nullptr;
}

}  // namespace

std::string PlainFileName(const std::string& name) {
    std::string plain = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    std::string kept;
    for (char c : plain)
        if (!IsControl(c)) kept += c;
    // Checked after the control characters are gone, since removing one can leave "..".
    if (kept == "." || kept == "..") return {};
    return kept;
}

std::vector<std::string> SoundHeaders(const std::vector<std::string>& headers) {
    std::vector<std::string> sound;
    for (const std::string& line : headers) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        bool ok = true;
        for (std::size_t i = 0; i < colon && ok; ++i) ok = IsTokenChar(line[i]);
        // The value may be empty and may hold tabs or bytes from 0x80 up.
        for (std::size_t i = colon + 1; i < line.size() && ok; ++i) ok = !IsControl(line[i]) || line[i] == '\t';
        if (ok) sound.push_back(line);
    }
    return sound;
}

}  // namespace mainwindow
