// The few byte-wise text helpers that HTTP, URLs and file names need, in one
// place. They look at ASCII only and never at the locale: a header or a URL
// is read the same under any LANG, and bytes above 127 pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// 0..15 for a hex digit of either case, -1 for anything else.
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string LowerAscii(std::string_view text);

// Equal but for the case of ASCII letters (header names, schemes, tokens).
bool EqualsNoCase(std::string_view a, std::string_view b);

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Without leading and trailing spaces (what a user typed around a URL or a folder).
std::string_view TrimSpaces(std::string_view text);
// Without leading and trailing spaces and tabs (HTTP's optional whitespace).
std::string_view TrimBlanks(std::string_view text);
// Without leading and trailing white space of any kind, line ends included.
std::string_view TrimWhitespace(std::string_view text);

}  // namespace engine
