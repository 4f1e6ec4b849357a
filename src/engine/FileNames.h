// How a download's file is named: decoded from the last segment of its URL,
// made safe for the folder, and made unique within it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Percent-decoding ("%25" gives "%"), then every "+" (also an encoded one) as
// a space when force is true, then UTF82Unicode. A "%" not followed by two
// hexadecimal digits stays as it is.
std::string UrlToString(std::string_view text, bool force);

// Our texts are UTF-8: valid sequences are kept, every invalid one (stray
// continuation, truncated, overlong, surrogate, beyond U+10FFFF) becomes U+FFFD.
std::string UTF82Unicode(std::string_view sUTF8);

// The decoded name without any folder part, with the "?" cut (from the third
// character on), never empty, ".", "..", too long or holding control
// characters. Its result can be joined to the downloads folder safely.
std::string SafeFileName(std::string_view decoded);

// The first of name, base(1)ext, base(2)ext ... that no file in destination
// (ending in "/") has. The extension starts at the last "." from the second
// character on.
std::string GetUniqueFileName(const std::string& name, const std::string& destination);
// The same candidates in order: 0 is the name itself.
std::string NumberedFileName(const std::string& name, int i);

// The whole road from a URL to the name looked up in the folder (before the
// uniqueness step). A "+" stays a "+".
std::string FileNameFromUrl(std::string_view url);

inline constexpr const char* kUnknownFileName = "Unkown.htm";

}  // namespace engine
