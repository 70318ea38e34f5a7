// Rounding of grid coordinates to voxels and the unpacking of bit planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "surface/voxel_planes.h"

// std::lround rounds halves away from zero, so the expected results include 2.5 to 3, -2.5 to -3
// and -0.5 to -1; the cases pair exact halves with the neighbours just below them.
TEST(VoxelPlanesTest, RoundToVoxelAgreesWithLround) {
    const double below = std::nextafter(0.5, 0.0);  // 0.49999999999999994
    const double cases[] = {0.0,        -0.0,       0.5,          -0.5,        1.5,
                            -1.5,       2.5,        -2.5,         below,       -below,
                            1 + below,  -1 - below, 7.4999999999, 7.5000001,   -7.5000001,
                            299.5,      1e9 + 0.5,  -1e9 - 0.5,   1999999999.4, 3e9,
                            -3e9,       1e-300,     -1e-300,      0.49,        -0.51};
    for (double v : cases) EXPECT_EQ(voxelplanes::roundToVoxel(v), (int)std::lround(v)) << v;
    // A fixed seed keeps the 100,000 draws the same on every run. Odd draws are snapped to x.5, so
    // half the checks land exactly on a tie.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
    for (int i = 0; i < 100000; i++) {
        double v = spread(rng);
        if (i % 2) v = std::floor(v) + 0.5;  // the halves, where rounding directions differ
        ASSERT_EQ(voxelplanes::roundToVoxel(v), (int)std::lround(v)) << v;
    }
}

TEST(VoxelPlanesTest, UnpackBitsAtEveryOffset) {
    std::mt19937_64 rng(11);
    std::vector<uint64_t> bits(6);
    for (uint64_t& w : bits) w = rng();
    // Bit j is read from word j >> 6 at position j & 63, lowest bit first: j = 70 reads bit 6 of
    // word 1.
    auto bit = [&](int64_t j) { return (int)((bits[(size_t)(j >> 6)] >> (j & 63)) & 1); };
    std::vector<uint8_t> out(200);
    // Starting offsets 0 to 127 put the first bit at every position of a word. The counts straddle
    // byte boundaries (7, 8, 9) and word boundaries (63, 64, 65).
    for (int64_t begin = 0; begin < 128; begin++)
        for (int64_t count : {0, 1, 7, 8, 9, 63, 64, 65, 130, 190}) {
            if (begin + count > 64 * 5) continue;  // the word after the last bit must exist
            // Each output is 0 or 1, so the fill value 2 exposes any byte written at index count.
            std::fill(out.begin(), out.end(), 2);
            voxelplanes::unpackBits(bits.data(), begin, count, out.data());
            for (int64_t i = 0; i < count; i++)
                ASSERT_EQ(out[(size_t)i], bit(begin + i)) << begin << " " << count << " " << i;
            EXPECT_EQ(out[(size_t)count], 2) << "written past the count";
        }
}
