// One flag of the voxel grid as bytes, an x plane at a time (or unpacked from a bit copy), and
// the voxels of a plane whose whole 3 x 3 x 3 block has the flag; and the rounding of grid
// coordinates to voxels. Reading the flag once per voxel into a dense plane and combining the
// planes, rows and columns separably costs far less than visiting 26 neighbours of each voxel.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "surface/molecular_surface.h"

namespace voxelplanes {

// (int)std::lround(v) without the library call where |v| < 2e9: v - trunc(v) is exact there.
inline int roundToVoxel(double v) {
    if (!(std::fabs(v) < 2.0e9)) return (int)std::lround(v);
    const int t = (int)v;
    const double f = v - t;
    return f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t;
}

// out[y * dimZ + z] = flag(voxel (x, y, z)) ? 1 : 0.
template <class Flag>
void extract(const MolecularSurface& s, int x, uint8_t* out, Flag flag) {
    const int64_t plane = (int64_t)s.dimY * s.dimZ;
    const Voxel* v = s.grid + (int64_t)x * plane;
    for (int64_t i = 0; i < plane; i++) out[i] = flag(v[i]) ? 1 : 0;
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
