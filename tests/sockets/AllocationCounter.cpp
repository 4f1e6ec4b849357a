/*
 * Replaces the program's global operator new to add up the bytes requested, with deletes that
 * match its malloc. Under the address or thread sanitizer the replacements are left out and the
 * total stays 0.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PARVELIO_COUNT_ALLOCATIONS 0
#else
#define PARVELIO_COUNT_ALLOCATIONS 1
#endif

namespace {
// Frees do not lower it, so callers compare two readings.
std::size_t allocated = 0;
}

namespace sockets::test {
bool AllocationsCounted() { return PARVELIO_COUNT_ALLOCATIONS != 0; }
std::size_t AllocatedBytes() { return allocated; }
}  // namespace sockets::test

#if PARVELIO_COUNT_ALLOCATIONS
void* operator new(std::size_t size) {
    allocated += size;
    // malloc(0) may return null, but operator new must return a usable pointer even for size 0, so
    // one byte is requested.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
