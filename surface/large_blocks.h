// Large work blocks of the grid steps. Fresh memory is faulted in page by page, which costs more
// than the work on it for the grid-sized blocks; asking the system for large pages on such a
// block cuts the faults. A hint only: the block works the same without them.
//
// Zeroed blocks are the other way round: mapped pages that are all zero until written, kept at
// the small page size, so that the parts of a block no step writes take no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace largeblocks {

// Asks for large pages over the whole pages inside [p, p + bytes); blocks under a few
// megabytes, and systems without the hint, are left alone.
void adviseLargePages(void* p, size_t bytes);

// new (std::nothrow) T[n] with the hint; free with delete[]. Null when there is no memory.
template <class T>
T* allocate(size_t n) {
    T* p = new (std::nothrow) T[n > 0 ? n : 1];
    if (p) adviseLargePages(p, sizeof(T) * n);
    return p;
}

// The system's page size in bytes.
size_t pageBytes();

// One heap arena for every thread of the process: with an arena each, what a grid step's
// chunks freed in one worker's arena stayed resident out of reach of the next step's
// allocations on other threads. Holds for threads not yet given an arena, and only while the
// allocator has made no more than 8: called first thing in main, and (for programs that do
// not) when the worker pool starts.
void shareHeapArenas();

// Gives the heap's free memory back to the system.
void returnFreedHeap();

// A block of bytes zero bytes whose pages become resident only where written, aligned to the
// page size; null when there is no memory. Free with releaseZeroed.
void* allocateZeroed(size_t bytes);
// For tests of the paths that find no memory: allocateZeroed refuses (gives null for) every
// block of more than bytes bytes from now on, on all threads; SIZE_MAX refuses none again.
void refuseZeroedBlocksOver(size_t bytes);
// Frees a block of allocateZeroed (null is ignored).
void releaseZeroed(void* p);
// All bytes of the block zero again, its pages no longer resident.
void clearZeroed(void* p);
// Makes the pages that overlap [p, p + bytes) of a zeroed block resident at once, for a range
// about to be written: cheaper than a fault on each page. A hint only.
void prepareWrite(void* p, size_t bytes);
// Gives back the memory of the whole pages within [p, p + bytes) of a zeroed block: they read
// as zero bytes afterwards.
void releasePages(void* p, size_t bytes);
// Gives back the memory of the pages of a zeroed block whose bytes have all become zero again
// within [p, p + bytes) (they stay zero bytes).
void releaseZeroPages(void* p, size_t bytes);
// Which pages of [p, p + bytes) may hold bytes other than zero, one flag a page from the page
// that holds p: a private page no step wrote (or one given back) reads as zero, and on systems
// that map no shared zero page a read makes it resident, so passes over a sparsely written
// block skip such pages. False, with inUse empty, where the system does not tell (or its
// answer fails a check on a page just written, or there is no memory); a page that is resident
// or swapped out counts as in use.
bool pagesInUse(const void* p, size_t bytes, std::vector<uint8_t>& inUse);
// Copies the first bytes bytes of from into the zeroed block to, writing only the pages of
// to whose bytes are not all zero in from (to must still be all zero).
void copyIntoZeroed(void* to, const void* from, size_t bytes);

// n trivially copyable T in a zeroed block (allocateZeroed): given back to the system when the
// array goes, where the allocator may keep freed memory for later. Throws std::bad_alloc when
// there is no memory.
template <class T>
class PageArray {
public:
    PageArray() = default;
    explicit PageArray(size_t n) : n_(n) {
        p_ = static_cast<T*>(allocateZeroed(sizeof(T) * n));
        if (!p_) throw std::bad_alloc();
    }
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;
    PageArray(PageArray&& o) noexcept { swap(o); }
    PageArray& operator=(PageArray&& o) noexcept {
        swap(o);
        return *this;
    }
    ~PageArray() { releaseZeroed(p_); }

    void swap(PageArray& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
    }
    T* data() { return p_; }
    const T* data() const { return p_; }
    size_t size() const { return n_; }
    T& operator[](size_t i) { return p_[i]; }
    const T& operator[](size_t i) const { return p_[i]; }
    void fill(const T& v) {
        for (size_t i = 0; i < n_; i++) p_[i] = v;
    }

private:
    T* p_ = nullptr;
    size_t n_ = 0;
};

}  // namespace largeblocks
