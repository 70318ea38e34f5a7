#include "surface/large_blocks.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace largeblocks {

void adviseLargePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t least = (size_t)4 << 20;
    if (!p || bytes < least) return;
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    uintptr_t page = (uintptr_t)pageSize;
    uintptr_t begin = ((uintptr_t)p + page - 1) & ~(page - 1);
    uintptr_t end = ((uintptr_t)p + bytes) & ~(page - 1);
    if (end > begin) madvise((void*)begin, end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void* mapPages(size_t bytes) {
    if (bytes == 0) bytes = 1;
#if defined(__linux__)
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#else
    return std::calloc(bytes, 1);
#endif
}

void unmapPages(void* p, size_t bytes) {
    if (!p) return;
#if defined(__linux__)
    munmap(p, bytes > 0 ? bytes : 1);
#else
    (void)bytes;
    std::free(p);
#endif
}

}  // namespace largeblocks
