// Large work blocks of the grid steps. Fresh memory is faulted in page by page, which costs more
// than the work on it for the grid-sized blocks; asking the system for large pages on such a
// block cuts the faults. A hint only: the block works the same without them.
#pragma once

#include <cstddef>
#include <new>

namespace largeblocks {

// Asks for large pages over the whole pages inside [p, p + bytes); blocks under a few
// megabytes, and systems without the hint, are left alone.
void adviseLargePages(void* p, size_t bytes);

// Pages straight from the system, zeroed, for a temporary that is given back piece by piece:
// unmapPages returns them to the system at once, where the allocator may keep freed memory
// for later. Null when there is no memory.
void* mapPages(size_t bytes);
void unmapPages(void* p, size_t bytes);

// new (std::nothrow) T[n] with the hint; free with delete[]. Null when there is no memory.
template <class T>
T* allocate(size_t n) {
    T* p = new (std::nothrow) T[n > 0 ? n : 1];
    if (p) adviseLargePages(p, sizeof(T) * n);
    return p;
}

}  // namespace largeblocks
