// Large work blocks of the grid steps. Fresh memory is faulted in page by page, which costs more
// than the work on it for the grid-sized blocks; asking the system for large pages on such a
// block cuts the faults. A hint only: the block works the same without them.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace largeblocks {

// Asks for large pages over the whole pages inside [p, p + bytes); blocks under a few
// megabytes, and systems without the hint, are left alone.
void adviseLargePages(void* p, size_t bytes);

// Pages straight from the system, zeroed, for a temporary that is given back piece by piece:
// unmapPages returns them to the system at once, where the allocator may keep freed memory
// for later. Null when there is no memory.
void* mapPages(size_t bytes);
void unmapPages(void* p, size_t bytes);

// n trivially copyable T on pages of their own (mapPages), zeroed; given back to the system when
// the array goes. Throws std::bad_alloc when there is no memory.
template <class T>
class PageArray {
public:
    PageArray() = default;
    explicit PageArray(size_t n) : n_(n) {
        p_ = static_cast<T*>(mapPages(sizeof(T) * n));
        if (!p_) throw std::bad_alloc();
    }
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;
    PageArray(PageArray&& o) noexcept { swap(o); }
    PageArray& operator=(PageArray&& o) noexcept {
        swap(o);
        return *this;
    }
    ~PageArray() { unmapPages(p_, sizeof(T) * n_); }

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

// new (std::nothrow) T[n] with the hint; free with delete[]. Null when there is no memory.
template <class T>
T* allocate(size_t n) {
    T* p = new (std::nothrow) T[n > 0 ? n : 1];
    if (p) adviseLargePages(p, sizeof(T) * n);
    return p;
}

}  // namespace largeblocks
