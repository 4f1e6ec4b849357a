/*
 * Checks a download request byte by byte before it leaves the host: the URL, the header fields and
 * the file name. WhyNotHanded runs the checks in turn and returns the first reason that applies,
 * always a fixed text. IsHttpUrl also stands alone, since HostMessage.cpp asks it about the
 * referrer too.
 */
#include "nativehost/DownloadChecks.h"

#include <algorithm>
#include <cstring>

namespace nativehost {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would
// count as control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating NUL, so '\0' has to be ruled out first.
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

bool IsHttpUrl(std::string_view url) {
    std::string_view rest;
    if (StartsWithNoCase(url, "http://")) rest = url.substr(7);
    else if (StartsWithNoCase(url, "https://")) rest = url.substr(8);
    else return false;
    if (rest.empty() || rest.front() == '/') return false;  // a host is needed
    return std::none_of(url.begin(), url.end(), [](char c) { return IsControl(c) || c == ' '; });
}

bool IsHeaderField(std::string_view field) {
    const std::size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    if (!std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(colon), IsTokenChar)) return false;
    // A tab is allowed in a value; CR, LF and NUL would end the line or the text.
    return std::none_of(field.begin() + static_cast<std::ptrdiff_t>(colon), field.end(),
                        [](char c) { return IsControl(c) && c != '\t'; });
}

std::string WhyNotHanded(const mainwindow::AddRequest& handed) {
    if (!IsHttpUrl(handed.url)) return "the URL is not an http or https URL";
    if (handed.headers.size() > kMaxHeaders) return "too many header fields";
    std::size_t bytes = handed.url.size() + handed.fileName.size();
    for (const std::string& field : handed.headers) {
        if (!IsHeaderField(field)) return "a header field is malformed";
        bytes += field.size();
    }
    if (bytes > kMaxRequestBytes) return "the download is too long";
    // An empty name passes: HostMessage.cpp leaves it empty when the message gives none.
    if (handed.fileName.find('/') != std::string::npos || handed.fileName == "." || handed.fileName == ".." ||
        std::any_of(handed.fileName.begin(), handed.fileName.end(), IsControl))
        return "the file name is not a plain name";
    return {};
}

}  // namespace nativehost
