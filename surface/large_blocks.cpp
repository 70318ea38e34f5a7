#include "surface/large_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace largeblocks {

namespace {

// A zeroed block: one page before the block holds its size.
const size_t headerBytes = 4096;

struct Header {
    size_t bytes;   // bytes of the block
    size_t mapped;  // bytes mapped, header included (0: from calloc)
};

Header* headerOf(const void* p) {
    return (Header*)((char*)const_cast<void*>(p) - headerBytes);
}

// Blocks of more bytes are refused (refuseZeroedBlocksOver).
std::atomic<size_t> zeroedBlockLimit(SIZE_MAX);

}  // namespace

size_t pageBytes() {
#if defined(__linux__)
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) return (size_t)page;
#endif
    return 4096;
}

// The whole pages within [p, p + bytes) as [begin, end); false when there are none.
[[maybe_unused]] static bool innerPages(const void* p, size_t bytes, uintptr_t& begin, uintptr_t& end) {
    const uintptr_t page = (uintptr_t)pageBytes();
    begin = ((uintptr_t)p + page - 1) & ~(page - 1);
    end = ((uintptr_t)p + bytes) & ~(page - 1);
    return end > begin;
}

void shareHeapArenas() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void returnFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void adviseLargePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t least = (size_t)4 << 20;
    if (!p || bytes < least) return;
    uintptr_t begin, end;
    if (innerPages(p, bytes, begin, end)) madvise((void*)begin, end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void refuseZeroedBlocksOver(size_t bytes) { zeroedBlockLimit.store(bytes); }

void* allocateZeroed(size_t bytes) {
    if (bytes > SIZE_MAX - 2 * headerBytes) return nullptr;
    if (bytes > zeroedBlockLimit.load(std::memory_order_relaxed)) return nullptr;
#if defined(__linux__)
    const size_t page = pageBytes();
    if (headerBytes % page == 0) {
        const size_t mapped = (headerBytes + bytes + page - 1) / page * page;
        void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
        if (base == MAP_FAILED) return nullptr;
#if defined(MADV_NOHUGEPAGE)
        // A large page would make a whole 2 MB resident for the first voxel written in it.
        madvise(base, mapped, MADV_NOHUGEPAGE);
#endif
        Header* h = (Header*)base;
        h->bytes = bytes;
        h->mapped = mapped;
        return (char*)base + headerBytes;
    }
#endif
    void* base = std::calloc(1, headerBytes + bytes);
    if (!base) return nullptr;
    Header* h = (Header*)base;
    h->bytes = bytes;
    h->mapped = 0;
    return (char*)base + headerBytes;
}

void releaseZeroed(void* p) {
    if (!p) return;
    Header* h = headerOf(p);
#if defined(__linux__)
    if (h->mapped) {
        munmap((void*)h, h->mapped);
        return;
    }
#endif
    std::free((void*)h);
}

void clearZeroed(void* p) {
    if (!p) return;
    Header* h = headerOf(p);
#if defined(__linux__)
    if (h->mapped) {
        // Private anonymous pages read as zero again after this.
        if (madvise(p, h->mapped - headerBytes, MADV_DONTNEED) == 0) return;
    }
#endif
    std::memset(p, 0, h->bytes);
}

void prepareWrite(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (!p || bytes == 0) return;
    const uintptr_t page = (uintptr_t)pageBytes();
    const uintptr_t begin = (uintptr_t)p & ~(page - 1);
    const uintptr_t end = ((uintptr_t)p + bytes + page - 1) & ~(page - 1);
    madvise((void*)begin, end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Whether the n bytes at p are all zero.
static bool zeroBytes(const unsigned char* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w) return false;
    }
    for (; i < n; i++)
        if (p[i]) return false;
    return true;
}

void releasePages(void* p, size_t bytes) {
#if defined(__linux__)
    uintptr_t begin, end;
    if (p && innerPages(p, bytes, begin, end)) madvise((void*)begin, end - begin, MADV_DONTNEED);
#else
    (void)p;
    (void)bytes;
#endif
}

void releaseZeroPages(void* p, size_t bytes) {
#if defined(__linux__)
    uintptr_t first, end;
    if (!p || !innerPages(p, bytes, first, end)) return;
    const size_t page = pageBytes();
    // Pages not in use are zero without being read (a read would make them resident).
    std::vector<uint8_t> inUse;
    const bool known = pagesInUse((const void*)first, end - first, inUse);
    uintptr_t run = 0;  // start of the current run of zero pages, 0 for none
    for (uintptr_t at = first; at < end; at += page) {
        if ((known && !inUse[(at - first) / page]) ||
            zeroBytes((const unsigned char*)at, page)) {
            if (!run) run = at;
            continue;
        }
        if (run) madvise((void*)run, at - run, MADV_DONTNEED);
        run = 0;
    }
    if (run) madvise((void*)run, end - run, MADV_DONTNEED);
#else
    (void)p;
    (void)bytes;
#endif
}

bool pagesInUse(const void* p, size_t bytes, std::vector<uint8_t>& inUse) {
    inUse.clear();
#if defined(__linux__)
    if (!p || bytes == 0) return false;
    const uintptr_t page = (uintptr_t)pageBytes();
    const uintptr_t first = (uintptr_t)p / page, end = ((uintptr_t)p + bytes + page - 1) / page;
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One 64-bit entry a page: bit 63 present, bit 62 swapped out.
    const uint64_t inMemory = (uint64_t)3 << 62;
    auto entriesAt = [&](uintptr_t at, size_t n, uint64_t* out) {
        const size_t want = n * sizeof(uint64_t);
        return pread(fd, out, want, (off_t)(at * sizeof(uint64_t))) == (ssize_t)want;
    };
    bool ok = true;
    try {
        std::vector<uint64_t> entries(4096);
        // The table must show as in use a page just written (the entries' own), else it is
        // not to be trusted.
        uint64_t own = 0;
        ok = entriesAt((uintptr_t)entries.data() / page, 1, &own) && (own & inMemory) != 0;
        if (ok) inUse.resize(end - first);
        for (uintptr_t at = first; ok && at < end;) {
            const size_t n = (size_t)std::min<uintptr_t>(entries.size(), end - at);
            ok = entriesAt(at, n, entries.data());
            for (size_t k = 0; ok && k < n; k++) inUse[at - first + k] = (entries[k] & inMemory) != 0;
            at += n;
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    close(fd);
    if (!ok) inUse.clear();
    return ok;
#else
    (void)p;
    (void)bytes;
    return false;
#endif
}

void copyIntoZeroed(void* to, const void* from, size_t bytes) {
    const size_t page = pageBytes();
    const unsigned char* f = (const unsigned char*)from;
    unsigned char* t = (unsigned char*)to;
    for (size_t at = 0; at < bytes; at += page) {
        const size_t n = bytes - at < page ? bytes - at : page;
        if (!zeroBytes(f + at, n)) std::memcpy(t + at, f + at, n);
    }
}

}  // namespace largeblocks
