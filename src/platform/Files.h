// File operations of the download engine. A file is known by a small positive
// handle (0 is "no file"); handles are not descriptors, so a closed standard
// input can never pass for an open download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::files {

using FileHandle = int;

// Creates a new file for reading and writing (never an existing one:
// O_CREAT|O_EXCL), locked against other openers while it stays open.
// 0 on failure, with the system's error in *error (errno) when given.
FileHandle CreateNew(const std::string& path, int* error = nullptr);
// Writes all of data at offset (extending the file); false with errno on failure.
bool WriteAt(FileHandle file, const void* data, std::size_t length, std::int64_t offset, int* error = nullptr);
bool Close(FileHandle file);  // false for an unknown handle
// For the platform's own modules: the descriptor of an open handle, or -1.
int DescriptorOf(FileHandle file);
bool IsOpen(FileHandle file);

bool FileExists(const std::string& path);    // a regular file (not a folder)
bool FolderExists(const std::string& path);
bool DeleteFile(const std::string& path);    // regular files only
// Whether path names the very file open under the handle (same device and
// inode), not merely a file of that name.
bool IsFileAt(FileHandle file, const std::string& path);
bool CreateFolder(const std::string& path);  // the last level only; true when it exists afterwards
bool FolderIsWritable(const std::string& path);

std::string ErrorText(int err);  // the system's text for an errno value
std::string ProgramFolder();     // folder of the running executable, ending in "/"
std::string HomeFolder();        // ending in "/"

}  // namespace platform::files
