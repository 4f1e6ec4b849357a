// The window's list of downloads as it is kept between runs: a small
// versioned text, one "key value" a line, one block per download in the
// list's order:
//
//   parvelio-list 1
//   download
//   state unfinished            (complete, failed or unfinished)
//   url <the URL typed or picked, a password in it as "***">
//   folder <the folder it goes to, ending in "/">
//   name <the file's name; empty before the server named it>
//   connections <how many were asked for>
//   size <bytes of the whole file; 0 while unknown>
//   reason <why it failed; failed ones only>
//   end
//
// Values are escaped (backslash, newline, carriage return as \\, \n, \r), so
// any name or URL fits on its line. Reading keeps every whole, sound block
// and skips a damaged one; a text that is not such a list at all is refused
// with the reason, so that the window can keep it aside instead of
// overwriting it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mainwindow {

enum class SavedState { Complete, Failed, Unfinished };

struct SavedDownload {
    SavedState state = SavedState::Unfinished;
    std::string url;
    std::string folder;
    std::string name;
    int connections = 1;
    std::int64_t size = 0;
    std::string reason;
    bool operator==(const SavedDownload&) const = default;
};

struct SavedListRead {
    std::vector<SavedDownload> downloads;
    int skipped = 0;  // damaged blocks left out
};

std::string FormatSavedList(const std::vector<SavedDownload>& downloads);
// Nullopt, with the reason in *why, when the text is not a list of this version.
std::optional<SavedListRead> ParseSavedList(std::string_view text, std::string* why);

}  // namespace mainwindow
