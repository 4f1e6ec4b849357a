/*
 * Lowers, compares and trims text byte by byte. The trimming functions share TrimWith and differ
 * only in the characters they drop; each returns a view into the caller's text, which must outlive
 * the result.
 */
#include "engine/Ascii.h"

namespace engine {

namespace {

// The range from '\t' to '\r' is 9 to 13 in ASCII, so line feed, vertical tab and form feed count
// too.
constexpr bool IsWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <class Drop>
std::string_view TrimWith(std::string_view text, Drop drop) {
    while (!text.empty() && drop(text.front())) text.remove_prefix(1);
    while (!text.empty() && drop(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view TrimSpaces(std::string_view text) {
    return TrimWith(text, [](char c) { return c == ' '; });
}

std::string_view TrimBlanks(std::string_view text) { return TrimWith(text, IsBlank); }

std::string_view TrimWhitespace(std::string_view text) { return TrimWith(text, IsWhitespace); }

}  // namespace engine
