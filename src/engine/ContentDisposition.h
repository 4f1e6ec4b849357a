// The file name a server proposes in a Content-Disposition field, reduced to
// a plain name that can only land inside the downloads folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The name of "attachment; filename*=UTF-8''%e2%82%ac.txt; filename=x.txt":
// filename*= (UTF-8 or ISO-8859-1, percent-encoded) is preferred over
// filename= (a token or a quoted string). Nullopt when the field names no
// file, or nothing usable is left of the name once made plain.
std::optional<std::string> FileNameFromContentDisposition(std::string_view value);

// A proposed name made plain: its last path segment (after "/" or "\"),
// without leading dots or blanks, control characters as "_", invalid UTF-8
// as U+FFFD, cut to the length a folder takes. Empty when nothing is left.
std::string PlainFileName(std::string_view proposed);

}  // namespace engine
