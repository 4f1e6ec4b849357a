// What taking a download out of the list does to what it left on disk, by
// its state: a finished file always stays; an unfinished one is deleted
// with its control file, and only after the user has said yes when bytes
// would be lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mainwindow {

struct Removal {
    bool ask = false;      // the user is asked first, told what will be deleted
    bool discard = false;  // its unfinished file and control file go (the engine's cancel)
};

// partialFile: the download holds a file of its own that is not whole.
Removal RemovalFor(int state, bool partialFile);

// The question before a row goes, naming what will be deleted.
std::string RemovalQuestion(const std::string& name, const std::string& path, std::int64_t bytes, int state);
// The question before "Limpiar erróneos y completos" deletes the unfinished
// files of failed downloads (their paths, one a line).
std::string ClearQuestion(const std::vector<std::string>& paths);
// Before the window closes over downloads that will start again from zero.
std::string ClosingQuestion(const std::vector<std::string>& names);
// Before a URL already in the list, running or complete, is fetched again.
std::string AgainQuestion(const std::string& name, const std::string& stateWord);

}  // namespace mainwindow
