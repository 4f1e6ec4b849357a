// For the platform's own modules (and their tests) only: the descriptor
// behind a file handle. Above the platform a file is known by its handle
// alone, so that nothing there can write a descriptor that is not a download.
#pragma once

#include "platform/Files.h"

namespace platform::files {

// The descriptor of an open handle, or -1.
int DescriptorOf(FileHandle file);
// Takes over an open descriptor as a handle; Close closes it.
FileHandle AdoptDescriptor(int fd);

}  // namespace platform::files
