// A surface grid packed away between commands comes back voxel for voxel, travels with the
// surface's copies and exchanges, and never comes back wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "surface/molecular_surface.h"
#include "surface/surface_copy.h"
#include "surface_chain.h"

namespace {

std::vector<uint64_t> gridWords(const MolecularSurface& s) {
    std::vector<uint64_t> words((size_t)s.voxelCount());
    std::memcpy(words.data(), static_cast<const void*>(s.grid), words.size() * sizeof(Voxel));
    return words;
}

size_t packedBytes(const MolecularSurface& s) {
    size_t n = 0;
    for (const std::vector<unsigned char>& run : s.packedGrid) n += run.size();
    return n;
}

class GridPackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::haveSharedData("1hpv.pdb")) GTEST_SKIP() << "shared data file missing: 1hpv.pdb";
        atoms = surfacechain::firstModel("1hpv.pdb");
        ASSERT_FALSE(atoms.empty());
        ASSERT_TRUE(surfacechain::build(s, atoms, Ses));
        testsupport::StdoutCapture quiet;
        ASSERT_TRUE(s.fillOutside());
        ASSERT_TRUE(s.findCavities());
        ASSERT_TRUE(s.markCavityFaces());
        ASSERT_GT(s.cavityCount, 0);  // the labels are part of what must come back
        // More than one run, the last cut short.
        ASSERT_GT(s.voxelCount(), MolecularSurface::packedGridRun);
        ASSERT_NE(s.voxelCount() % MolecularSurface::packedGridRun, 0);
    }

    std::vector<AtomRecord> atoms;
    MolecularSurface s;
};

TEST_F(GridPackingTest, UnpackedGridHoldsEveryVoxelAsBefore) {
    const std::vector<uint64_t> before = gridWords(s);
    ASSERT_TRUE(s.gridIsMeshGrid());
    ASSERT_TRUE(s.packGrid());
    EXPECT_EQ(s.grid, nullptr);
    EXPECT_TRUE(s.gridPacked());
    EXPECT_TRUE(s.gridIsMeshGrid()) << "still the grid of the mesh";
    EXPECT_LT(packedBytes(s), before.size() * sizeof(Voxel) / 10);
    EXPECT_FALSE(s.packGrid()) << "nothing left to pack";

    // Copies and exchanges carry the packed grid.
    MolecularSurface copy, other;
    ASSERT_TRUE(copySurface(s, copy, SurfaceGrid));
    EXPECT_TRUE(copy.gridPacked());
    swapSurfaces(copy, other);
    EXPECT_FALSE(copy.gridPacked());
    ASSERT_TRUE(other.gridPacked());

    for (MolecularSurface* t : {&s, &other}) {
        ASSERT_TRUE(t->unpackGrid());
        ASSERT_NE(t->grid, nullptr);
        EXPECT_FALSE(t->gridPacked());
        EXPECT_TRUE(gridWords(*t) == before);
        EXPECT_TRUE(t->unpackGrid()) << "nothing to unpack";
    }
    EXPECT_TRUE(s.gridIsMeshGrid());
}

TEST_F(GridPackingTest, DamagedPackedGridIsKeptAndNeverUnpacksWrong) {
    ASSERT_TRUE(s.packGrid());
    // A run cut short.
    std::vector<unsigned char>& cut = s.packedGrid[1];
    cut.resize(cut.size() / 2);
    const std::vector<std::vector<unsigned char>> kept = s.packedGrid;
    EXPECT_FALSE(s.unpackGrid());
    EXPECT_EQ(s.grid, nullptr);
    EXPECT_TRUE(s.packedGrid == kept);

    // Releasing the grid drops the packed one, and the mesh no longer has its grid.
    s.releaseGrid();
    EXPECT_FALSE(s.gridPacked());
    EXPECT_FALSE(s.gridIsMeshGrid());
    EXPECT_TRUE(s.unpackGrid());
    EXPECT_EQ(s.grid, nullptr);
}

}  // namespace
