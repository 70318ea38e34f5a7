#include "surface/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "surface/molecular_surface.h"
#include "surface/surface_copy.h"

namespace {

bool allZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return false;
    return true;
}

}  // namespace

// A zeroed block reads as zeros; a copy into one holds every byte of the source, the pages of
// zeros included, up to a last page cut short; clearing gives zeros again.
TEST(LargeBlocksTest, ZeroedBlocksCopyAndClear) {
    for (size_t bytes : {(size_t)1, (size_t)4095, (size_t)4096, (size_t)(5 << 20) + 123}) {
        unsigned char* from = (unsigned char*)largeblocks::allocateZeroed(bytes);
        unsigned char* to = (unsigned char*)largeblocks::allocateZeroed(bytes);
        ASSERT_TRUE(from && to);
        EXPECT_EQ((uintptr_t)from % 4096, 0u);
        EXPECT_TRUE(allZero(from, bytes));
        // Bytes set on every third page and the very last byte.
        for (size_t i = 0; i < bytes; i += 3 * 4096 + 17) from[i] = (unsigned char)(i % 251 + 1);
        from[bytes - 1] = 9;
        largeblocks::copyIntoZeroed(to, from, bytes);
        EXPECT_EQ(std::memcmp(to, from, bytes), 0) << bytes;
        // Pages zeroed again and given back still read as zeros; the others keep their bytes.
        for (size_t i = 0; i < bytes; i += 6 * 4096 + 34) to[i] = 0;
        std::vector<unsigned char> kept(to, to + bytes);
        largeblocks::releaseZeroPages(to, bytes);
        EXPECT_EQ(std::memcmp(to, kept.data(), bytes), 0) << bytes;
        largeblocks::clearZeroed(from);
        EXPECT_TRUE(allZero(from, bytes)) << bytes;
        from[0] = 1;  // still writable after the clear
        EXPECT_EQ(from[0], 1);
        largeblocks::releaseZeroed(from);
        largeblocks::releaseZeroed(to);
    }
    largeblocks::releaseZeroed(nullptr);
    largeblocks::clearZeroed(nullptr);
}

// The copy of a surface's grid (as the background builds take it) holds every voxel, the
// cleared ones included.
TEST(LargeBlocksTest, CopiedGridHasEveryVoxel) {
    MolecularSurface s;
    s.dimX = 37;
    s.dimY = 29;
    s.dimZ = 31;
    ASSERT_TRUE(s.allocateGrid());
    for (int64_t i = 0; i < s.voxelCount(); i++) ASSERT_TRUE(s.grid[i].cleared());
    for (int64_t i = 0; i < s.voxelCount(); i += 997)
        s.grid[i] = Voxel((float)i, (int)(i % 1000), 1, (unsigned)(i % 8), (unsigned)(i % 2));
    s.voxel(36, 28, 30).mark = 2;
    MolecularSurface copy;
    ASSERT_TRUE(copySurface(s, copy, SurfaceGrid));
    ASSERT_TRUE(copy.grid);
    ASSERT_EQ(copy.voxelCount(), s.voxelCount());
    EXPECT_EQ(std::memcmp(static_cast<const void*>(copy.grid), static_cast<const void*>(s.grid),
                          (size_t)s.voxelCount() * sizeof(Voxel)),
              0);
}
