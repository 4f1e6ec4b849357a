// File operations of the download engine. A file is known by a small positive
// handle (0 is "no file"); handles are not descriptors, so a closed standard
// input can never pass for an open download.
//
// A new file is made exclusively (O_EXCL) and an flock is held while it is
// open, also on an existing file opened again; positioned writes finish
// partial writes (PositionedWrite.h), a close reports close()'s failure. A
// folder can be held open, so that files written into it (atomically, by a
// temporary file and a rename), read and removed there never land in a folder
// put in its place. Descriptors stay in the platform (FileDescriptors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

using FileHandle = int;

// Creates a new file for reading and writing (never an existing one:
// O_CREAT|O_EXCL), locked against other openers while it stays open.
// 0 on failure, with the system's error in *error (errno) when given.
FileHandle CreateNew(const std::string& path, int* error = nullptr);
// Writes all of data at offset (extending the file); false with errno on failure.
bool WriteAt(FileHandle file, const void* data, std::size_t length, std::int64_t offset, int* error = nullptr);
// Reads up to length bytes at offset; the count read (fewer at the end of
// the file), or -1 with errno in *error.
long ReadAt(FileHandle file, void* data, std::size_t length, std::int64_t offset, int* error = nullptr);
// False for an unknown handle, and when close() itself fails (a write error
// that the file system reports only now), with errno in *error when given.
bool Close(FileHandle file, int* error = nullptr);
// Opens an existing regular file for reading and writing, locked as
// CreateNew locks (a file another download holds is refused with EWOULDBLOCK).
FileHandle OpenExisting(const std::string& path, int* error = nullptr);
// fdatasync: the written bytes are on the disk when it returns true.
bool Sync(FileHandle file, int* error = nullptr);
// Starts writing the file's dirty pages to the disk without waiting for
// them (sync_file_range), so that a later Sync has little left to wait for.
bool StartWriteback(FileHandle file);
bool Truncate(FileHandle file, std::int64_t size, int* error = nullptr);
// The size of the open file, -1 on failure.
std::int64_t SizeOf(FileHandle file);

// A folder held open, so that files made in it later go to that very folder
// even when its path has been removed or taken by another folder since.
FileHandle OpenFolder(const std::string& path, int* error = nullptr);
// What an atomic write may put its bytes over: anything; name but not a
// file already at the temporary name (which may not be ours); neither.
enum class Overwrite { Any, NotTemporary, Nothing };
// Writes text as name in the folder atomically: a temporary file beside it
// (TemporaryNameOf), flushed, then renamed over name; a reader sees the old
// or the new whole. What overwrite keeps fails with EEXIST.
bool WriteFileAtomically(FileHandle folder, const std::string& name, const std::string& text, int* error = nullptr,
                         Overwrite overwrite = Overwrite::Any);
// ".NAME.tmp": where WriteFileAtomically puts name's bytes before the rename.
std::string TemporaryNameOf(const std::string& name);
// The whole of a small file in the folder; false when it cannot be read.
bool ReadSmallFile(FileHandle folder, const std::string& name, std::string* text, std::size_t limit = 1 << 20);
// Regular files only; false with errno in *error (ENOENT when there is none).
bool RemoveFileIn(FileHandle folder, const std::string& name, int* error = nullptr);
// The names in a folder that end with suffix.
std::vector<std::string> NamesEndingWith(const std::string& folder, const std::string& suffix);
bool IsOpen(FileHandle file);

bool FileExists(const std::string& path);    // a regular file (not a folder)
bool FolderExists(const std::string& path);
bool DeleteFile(const std::string& path);    // regular files only
// Whether path names the very file open under the handle (same device and
// inode), not merely a file of that name.
bool IsFileAt(FileHandle file, const std::string& path);
bool CreateFolder(const std::string& path);  // the last level only; true when it exists afterwards
bool FolderIsWritable(const std::string& path);

// For tests that stop a run between two steps: called after each change
// this module makes to a folder (a file created, a temporary written, one
// renamed into place, removed, a file emptied), with the step and the name.
void SetChangeHook(std::function<void(std::string_view what, const std::string& name)> hook);

std::string ErrorText(int err);  // the system's text for an errno value
std::string ProgramFolder();     // folder of the running executable, ending in "/"
std::string HomeFolder();        // ending in "/"

}  // namespace platform::files
