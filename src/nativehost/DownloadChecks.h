// What the host hands the window: only http(s) URLs, header lines that cannot
// end their line and plain file names. Anything else is refused whole, with a
// reason that never quotes what was sent (it may hold a cookie).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mainwindow/AddRequest.h"

namespace nativehost {

inline constexpr std::size_t kMaxHeaders = 16;
inline constexpr std::size_t kMaxRequestBytes = 256 * 1024;

// An absolute http or https URL without blanks or control characters.
bool IsHttpUrl(std::string_view url);
// "Name: value": the name a token, nothing in it that could end the line.
bool IsHeaderField(std::string_view field);
// Empty when the request may go to the window; otherwise why not.
std::string WhyNotHanded(const mainwindow::AddRequest& request);

}  // namespace nativehost
