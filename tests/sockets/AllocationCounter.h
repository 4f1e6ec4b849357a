// Bytes requested from operator new by this test program so far, to show
// where a hand-over moves storage instead of copying it. The sanitizers own
// operator new, so there the count is unavailable.
#pragma once

#include <cstddef>

namespace sockets::test {
bool AllocationsCounted();
std::size_t AllocatedBytes();
}  // namespace sockets::test
