#include "surface/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "surface/molecular_surface.h"
#include "surface/surface_copy.h"
#include "tests/support/test_support.h"
#include "tests/surface/surface_atoms.h"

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
    ASSERT_TRUE(s.allocateValues());
    for (int64_t i = 0; i < s.voxelCount(); i += 997) {
        s.grid[i] = Voxel((int)(i % 1000), 1, (unsigned)(i % 8), (unsigned)(i % 2));
        s.values[i] = (float)i;
    }
    s.voxel(36, 28, 30).mark = 2;
    MolecularSurface copy;
    ASSERT_TRUE(copySurface(s, copy, SurfaceGrid));
    ASSERT_TRUE(copy.grid);
    ASSERT_EQ(copy.voxelCount(), s.voxelCount());
    EXPECT_EQ(std::memcmp(static_cast<const void*>(copy.grid), static_cast<const void*>(s.grid),
                          (size_t)s.voxelCount() * sizeof(Voxel)),
              0);
    ASSERT_TRUE(copy.values);
    EXPECT_EQ(std::memcmp(static_cast<const void*>(copy.values), static_cast<const void*>(s.values),
                          (size_t)s.voxelCount() * sizeof(Voxel::Value)),
              0);
}

namespace {

// Pages of [p, p + bytes) in use, -1 where the system does not tell.
long pagesInUseCount(const void* p, size_t bytes) {
    std::vector<uint8_t> inUse;
    if (!largeblocks::pagesInUse(p, bytes, inUse)) return -1;
    long n = 0;
    for (uint8_t u : inUse) n += u;
    return n;
}

}  // namespace

// Only the pages written count as in use, and a page given back is free again.
TEST(LargeBlocksTest, PagesInUseAreThoseWritten) {
    const size_t page = largeblocks::pageBytes(), bytes = 64 * page;
    unsigned char* p = (unsigned char*)largeblocks::allocateZeroed(bytes);
    ASSERT_TRUE(p);
    std::vector<uint8_t> inUse;
    if (!largeblocks::pagesInUse(p, bytes, inUse)) {
        largeblocks::releaseZeroed(p);
        GTEST_SKIP() << "the system does not tell which pages are in use";
    }
    ASSERT_EQ(inUse.size(), 64u);
    for (uint8_t u : inUse) EXPECT_EQ(u, 0);
    p[3 * page + 5] = 1;
    p[10 * page] = 2;
    p[64 * page - 1] = 3;
    ASSERT_TRUE(largeblocks::pagesInUse(p, bytes, inUse));
    for (size_t k = 0; k < 64; k++) EXPECT_EQ(inUse[k] != 0, k == 3 || k == 10 || k == 63) << k;
    // A range that starts inside a page reports that page first.
    ASSERT_TRUE(largeblocks::pagesInUse(p + 3 * page + 100, page, inUse));
    EXPECT_EQ(inUse.size(), 2u);
    EXPECT_EQ(inUse[0], 1);
    p[3 * page + 5] = 0;
    largeblocks::releaseZeroPages(p, bytes);
    EXPECT_EQ(pagesInUseCount(p, bytes), 2);
    largeblocks::releaseZeroed(p);
}

// Two blobs of atoms at opposite corners of their box leave most of the grid's pages unwritten
// by the atom fill. The later passes of the excluded-surface chain write only what lies next to
// the atoms, and read no page the fill left alone (where the system maps no shared zero page,
// reading such a page makes it resident); nor do the cavity search and the packing.
TEST(LargeBlocksTest, SurfacePassesLeaveThePagesNoStepWroteAlone) {
    std::vector<AtomRecord> atoms;
    for (int b = 0; b < 2; b++)
        for (int k = 0; k < 27; k++)
            atoms.push_back(surfacetest::makeAtom(30.0f * b + 1.5f * (k % 3),
                                                  30.0f * b + 1.5f * (k / 3 % 3),
                                                  30.0f * b + 1.5f * (k / 9), AtomKind::OtherC));
    MolecularSurface s;
    const int last = (int)atoms.size() - 1;
    bool laidOut;
    {
        testsupport::StdoutCapture cap;  // the set-up's report line
        laidOut = s.setupGrid(0, last, atoms.data(), true, true);
    }
    ASSERT_TRUE(laidOut);
    ASSERT_TRUE(s.fillAtoms(0, last, true, atoms.data()));
    const size_t bytes = (size_t)s.voxelCount() * sizeof(Voxel);
    const long filled = pagesInUseCount(s.grid, bytes);
    if (filled < 0) GTEST_SKIP() << "the system does not tell which pages are in use";
    const long pages = (long)((bytes + largeblocks::pageBytes() - 1) / largeblocks::pageBytes());
    ASSERT_LT(filled, pages / 4);
    s.markBoundary();
    EXPECT_EQ(pagesInUseCount(s.grid, bytes), filled) << "boundary";
    ASSERT_TRUE(s.computeDistanceMap(0));
    EXPECT_EQ(pagesInUseCount(s.grid, bytes), filled) << "distance map";
    s.closeSolidContacts(Ses);
    EXPECT_EQ(pagesInUseCount(s.grid, bytes), filled) << "contacts";
    s.triangulateVoxels(Ses);
    EXPECT_LE(pagesInUseCount(s.grid, bytes), filled) << "triangulation";
    EXPECT_GT(s.faceCount, 0);
    ASSERT_TRUE(s.fillOutside());
    ASSERT_TRUE(s.findCavities());
    ASSERT_TRUE(s.markCavityFaces());
    EXPECT_LE(pagesInUseCount(s.grid, bytes), filled) << "cavities";
    // Packed without reading the unused pages, and unpacked voxel for voxel: the same chain
    // on a second surface gives what the grid held.
    MolecularSurface t;
    {
        testsupport::StdoutCapture cap;
        ASSERT_TRUE(t.setupGrid(0, last, atoms.data(), true, true));
        ASSERT_TRUE(t.fillAtoms(0, last, true, atoms.data()));
        t.markBoundary();
        ASSERT_TRUE(t.computeDistanceMap(0));
        t.closeSolidContacts(Ses);
        t.triangulateVoxels(Ses);
        ASSERT_TRUE(t.fillOutside() && t.findCavities() && t.markCavityFaces());
    }
    ASSERT_EQ(t.voxelCount(), s.voxelCount());
    ASSERT_TRUE(s.packGrid());
    ASSERT_TRUE(s.unpackGrid());
    ASSERT_TRUE(s.grid);
    EXPECT_LE(pagesInUseCount(s.grid, bytes), filled) << "unpacked";
    EXPECT_EQ(std::memcmp(static_cast<const void*>(t.grid), static_cast<const void*>(s.grid),
                          bytes),
              0);
}
