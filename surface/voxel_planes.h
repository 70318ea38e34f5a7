// One flag of the voxel grid as bytes, an x plane at a time (or unpacked from a bit copy), and
// the voxels of a plane whose whole 3 x 3 x 3 block has the flag; and the rounding of grid
// coordinates to voxels. Reading the flag once per voxel into a dense plane and combining the
// planes, rows and columns separably costs far less than visiting 26 neighbours of each voxel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "surface/large_blocks.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"

namespace voxelplanes {

// (int)std::lround(v) without the library call where |v| < 2e9: v - trunc(v) is exact there.
inline int roundToVoxel(double v) {
    if (!(std::fabs(v) < 2.0e9)) return (int)std::lround(v);
    const int t = (int)v;
    const double f = v - t;
    return f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t;
}

// Slabs of x planes for a pass that keeps slabBytes of buffers for each slab it works on, one
// slab a thread: no more than keep those buffers within a quarter of the grid's size (two bytes
// a voxel) or 16 MiB, whichever is more, so that the pass's memory does not grow with the
// cores. At least one, at most one a plane.
inline int64_t slabsWithin(const MolecularSurface& s, int64_t slabBytes) {
    const int64_t planes = s.dimX, plane = (int64_t)s.dimY * s.dimZ;
    const int64_t budget = std::max<int64_t>(2 * planes * plane, (int64_t)16 << 20);
    const int64_t byMemory = slabBytes > 0 ? budget / slabBytes : planes;
    return std::max<int64_t>(
        1, std::min<int64_t>({(int64_t)surfacethreads::threadCount(), planes, byMemory}));
}

// The voxel of a fresh grid, all bits zero.
inline Voxel clearedVoxel() {
    Voxel v;
    std::memset((void*)&v, 0, sizeof v);
    return v;
}

// The pages of a grid that may hold other than cleared voxels, found once before a pass that
// reads the whole grid: the pass takes the cleared voxel for the others instead of reading
// them, as a read would make them resident where the system maps no shared zero page. Every
// page counts as written where the system does not tell.
class WrittenPages {
public:
    explicit WrittenPages(const MolecularSurface& s) : WrittenPages(s.grid, s.voxelCount()) {}
    // The pages of count voxels from grid on (a zeroed block).
    WrittenPages(const Voxel* grid, int64_t count) : grid_(grid) {
        page_ = (uintptr_t)largeblocks::pageBytes();
        base_ = (uintptr_t)grid / page_;
        known_ = grid && largeblocks::pagesInUse(grid, (size_t)count * sizeof(Voxel), inUse_);
    }
    // Calls part(begin, end, written) over [begin, end) split at page bounds; written is false
    // for a part whose voxels are all cleared.
    template <class Part>
    void split(int64_t begin, int64_t end, Part part) const {
        if (!known_) {
            if (begin < end) part(begin, end, true);
            return;
        }
        while (begin < end) {
            const uintptr_t at = (uintptr_t)(grid_ + begin);
            const int64_t room = (int64_t)((page_ - at % page_ + sizeof(Voxel) - 1) / sizeof(Voxel));
            const int64_t stop = std::min(end, begin + std::max<int64_t>(room, 1));
            part(begin, stop, inUse_[at / page_ - base_] != 0);
            begin = stop;
        }
    }
    // Calls part(b, e) for the parts of [begin, end) that may hold other than cleared voxels.
    template <class Part>
    void forWritten(int64_t begin, int64_t end, Part part) const {
        split(begin, end, [&](int64_t b, int64_t e, bool written) {
            if (written) part(b, e);
        });
    }

private:
    const Voxel* grid_;
    uintptr_t page_, base_;
    bool known_;
    std::vector<uint8_t> inUse_;
};

// bits[i / 64] |= bit(i) << i % 64 for i in [begin, end), a word at a time; bit may change
// voxel i on the way.
template <class Bit>
void orBits(int64_t begin, int64_t end, uint64_t* bits, Bit bit) {
    while (begin < end) {
        const int64_t w = begin >> 6, stop = std::min(end, (w + 1) * 64);
        uint64_t word = 0;
        for (; begin < stop; begin++) word |= (uint64_t)(bit(begin) ? 1 : 0) << (begin & 63);
        bits[w] |= word;
    }
}

// orBits over the voxels [0, n) of the pages that may have been written, on the threads in
// whole words: the words of pages never written are left as they are (zero in a fresh copy,
// since a cleared voxel gives no bit).
template <class Bit>
void orWrittenBits(const WrittenPages& pages, int64_t n, uint64_t* bits, Bit bit) {
    surfacethreads::parallelFor(0, (n + 63) / 64, 1024, [&](int64_t b, int64_t e) {
        pages.forWritten(b * 64, std::min(e * 64, n),
                         [&](int64_t i, int64_t end) { orBits(i, end, bits, bit); });
    });
}

// out[y * dimZ + z] = flag(voxel (x, y, z)), a byte (a bool gives 0 or 1); with pages, the
// pages not written are taken as cleared voxels without being read.
template <class Flag>
void extract(const MolecularSurface& s, int x, uint8_t* out, Flag flag,
             const WrittenPages* pages = nullptr) {
    const int64_t plane = (int64_t)s.dimY * s.dimZ;
    const Voxel* v = s.grid + (int64_t)x * plane;
    if (!pages) {
        for (int64_t i = 0; i < plane; i++) out[i] = (uint8_t)flag(v[i]);
        return;
    }
    const uint8_t cleared = (uint8_t)flag(clearedVoxel());
    const int64_t first = (int64_t)x * plane;
    pages->split(first, first + plane, [&](int64_t b, int64_t e, bool written) {
        if (!written)
            std::memset(out + (b - first), cleared, (size_t)(e - b));
        else
            for (int64_t i = b - first; i < e - first; i++) out[i] = (uint8_t)flag(v[i]);
    });
}

// out[i] = bit begin + i of bits (bit j is bit j % 64 of word j / 64) for i < count; the word
// after the last bit read must exist.
inline void unpackBits(const uint64_t* bits, int64_t begin, int64_t count, uint8_t* out) {
    struct Spread {
        uint64_t bytes[256];
        Spread() {
            for (int v = 0; v < 256; v++) {
                bytes[v] = 0;
                for (int k = 0; k < 8; k++)
                    if ((v >> k) & 1) bytes[v] |= (uint64_t)1 << (8 * k);
            }
        }
    };
    static const Spread spread;
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const int64_t j = begin + i;
        const int shift = (int)(j & 63);
        uint64_t w = bits[j >> 6] >> shift;
        if (shift > 56) w |= bits[(j >> 6) + 1] << (64 - shift);
        std::memcpy(out + i, &spread.bytes[w & 255], 8);
    }
    for (; i < count; i++) out[i] = (bits[(begin + i) >> 6] >> ((begin + i) & 63)) & 1;
}

// The voxels of a plane whose 27-block has the flag, a voxel off the grid counting as flagged.
class Interior {
public:
    Interior(int dimY, int dimZ)
        : dimY_(dimY), dimZ_(dimZ), across_((size_t)dimY * dimZ), full_((size_t)dimZ + 2, 1),
          ones_((size_t)dimZ, 1), result_((size_t)dimZ) {}

    // lo, mid, hi: the flag planes x - 1, x, x + 1 (null off the grid). Calls row(y, full)
    // for each y, where full[z] is 1 when the block around (x, y, z) is all flagged.
    template <class Row>
    void run(const uint8_t* lo, const uint8_t* mid, const uint8_t* hi, Row row) {
        const int64_t plane = (int64_t)dimY_ * dimZ_;
        uint8_t* a = across_.data();
        if (lo && hi)
            for (int64_t i = 0; i < plane; i++) a[i] = lo[i] & mid[i] & hi[i];
        else if (lo || hi) {
            const uint8_t* o = lo ? lo : hi;
            for (int64_t i = 0; i < plane; i++) a[i] = o[i] & mid[i];
        } else
            for (int64_t i = 0; i < plane; i++) a[i] = mid[i];
        uint8_t* f = full_.data() + 1;  // f[-1] and f[dimZ] stay 1
        for (int y = 0; y < dimY_; y++) {
            const uint8_t* p = y > 0 ? a + (size_t)(y - 1) * dimZ_ : ones_.data();
            const uint8_t* c = a + (size_t)y * dimZ_;
            const uint8_t* n = y + 1 < dimY_ ? a + (size_t)(y + 1) * dimZ_ : ones_.data();
            for (int z = 0; z < dimZ_; z++) f[z] = p[z] & c[z] & n[z];
            uint8_t* out = result_.data();
            for (int z = 0; z < dimZ_; z++) out[z] = f[z - 1] & f[z] & f[z + 1];
            row(y, (const uint8_t*)out);
        }
    }

private:
    int dimY_, dimZ_;
    std::vector<uint8_t> across_, full_, ones_, result_;
};

}  // namespace voxelplanes
