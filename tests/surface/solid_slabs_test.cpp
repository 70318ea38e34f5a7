// The grid steps built a slab of planes at a time give the grid, words and mesh of the steps on
// the whole grid.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"
#include "tests/surface/mesh_checks.h"
#include "tests/surface/surface_chain.h"

namespace {

// The set-up, the grid steps in slabs of the given planes and the triangulation from them.
bool buildInSlabs(MolecularSurface& s, const std::vector<AtomRecord>& atoms, int kind,
                  int slabPlanes) {
    testsupport::StdoutCapture cap;
    const int last = (int)atoms.size() - 1;
    if (!s.setupGrid(0, last, atoms.data(), kind == Ses, kind != Vms)) return false;
    std::vector<uint64_t> bits;
    if (!s.buildSolidInSlabs(0, last, atoms.data(), kind, bits, slabPlanes)) return false;
    s.triangulatePackedSolid(bits);
    return true;
}

}  // namespace

// A solid whose seam check reports a contact is built again with wider halos, then as one
// slab; either way it is the whole grid's.
TEST(SolidSlabs, BuiltAgainWhereTheSeamCheckFindsAContact) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    const std::vector<AtomRecord> atoms = surfacechain::firstModel("1ubq.pdb");
    MolecularSurface whole;
    ASSERT_TRUE(surfacechain::prepare(whole, atoms, Ses));
    {
        testsupport::StdoutCapture cap;
        whole.triangulateVoxels(Ses, GridAfterTriangulation::Pack);
    }
    ASSERT_TRUE(whole.unpackGrid());
    for (int failing : {1, 2}) {
        SCOPED_TRACE(testing::Message() << failing << " checks failing");
        MolecularSurface::failSeamChecks(failing);
        MolecularSurface slabs;
        const bool built = buildInSlabs(slabs, atoms, Ses, 9);
        MolecularSurface::failSeamChecks(0);
        ASSERT_TRUE(built);
        EXPECT_EQ(meshchecks::meshDifferences(whole, slabs), 0);
        ASSERT_TRUE(slabs.unpackGrid());
        EXPECT_EQ(std::memcmp(slabs.grid, whole.grid, (size_t)whole.voxelCount() * sizeof(Voxel)), 0);
    }
}

TEST(SolidSlabs, GiveTheGridWordsAndMeshOfTheWholeGrid) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    const std::vector<AtomRecord> atoms = surfacechain::firstModel("1ubq.pdb");
    for (int kind : {Vms, Sas, Ses})
        for (int planes : {7, 40, 0}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", slabs of " << planes);
            MolecularSurface whole, slabs;
            ASSERT_TRUE(surfacechain::prepare(whole, atoms, kind));
            {
                testsupport::StdoutCapture cap;
                whole.triangulateVoxels(kind, GridAfterTriangulation::Pack);
            }
            ASSERT_TRUE(buildInSlabs(slabs, atoms, kind, planes));
            ASSERT_GT(whole.faceCount, 0);
            EXPECT_EQ(meshchecks::meshDifferences(whole, slabs), 0);
            EXPECT_TRUE(slabs.gridIsMeshGrid());
            const PackedWords &a = slabs.packedWords, &b = whole.packedWords;
            ASSERT_EQ(a.count, b.count);
            ASSERT_NE(a.bytes, nullptr);
            ASSERT_NE(b.bytes, nullptr);
            EXPECT_EQ(std::memcmp(a.bytes, b.bytes, b.count), 0);
            EXPECT_TRUE(a.tables == b.tables);
            EXPECT_TRUE(a.tileStart == b.tileStart);
            ASSERT_TRUE(whole.unpackGrid());
            ASSERT_TRUE(slabs.unpackGrid());
            EXPECT_EQ(std::memcmp(slabs.grid, whole.grid, (size_t)whole.voxelCount() * sizeof(Voxel)),
                      0);
        }
}

// The check for contacts near the slabs' sides: two empty voxels inside a block that meet along
// an edge only are one, and so are two pockets whose shells touch at a voxel; the block alone
// has none; the bits stay as they were.
TEST(SolidSlabs, ContactCheckFindsEdgeAndCornerContacts) {
    MolecularSurface s;
    s.dimX = s.dimY = s.dimZ = 10;
    std::vector<uint64_t> bits((size_t)((s.voxelCount() + 63) / 64 + 1), 0);
    for (int x = 1; x <= 8; x++)
        for (int y = 1; y <= 8; y++)
            for (int z = 1; z <= 8; z++) {
                const int64_t i = s.voxelIndex(x, y, z);
                bits[(size_t)(i >> 6)] |= (uint64_t)1 << (i & 63);
            }
    EXPECT_FALSE(s.solidHasContacts(bits, {1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<uint64_t> block = bits;
    auto clear = [&](int x, int y, int z) {
        const int64_t i = s.voxelIndex(x, y, z);
        bits[(size_t)(i >> 6)] &= ~((uint64_t)1 << (i & 63));
    };
    clear(4, 5, 4);
    clear(5, 4, 4);
    const std::vector<uint64_t> edge = bits;
    EXPECT_TRUE(s.solidHasContacts(bits, {3, 4, 5, 6}));
    EXPECT_FALSE(s.solidHasContacts(bits, {1, 8}));
    EXPECT_FALSE(s.solidHasContacts(bits, {}));
    EXPECT_TRUE(bits == edge);
    // Pockets of a voxel on either side of a solid one: their shells touch at its corners.
    bits = block;
    clear(4, 4, 3);
    clear(4, 4, 5);
    EXPECT_TRUE(s.solidHasContacts(bits, {4}));
    std::vector<uint64_t> wrongSize(3, 0);
    EXPECT_FALSE(s.solidHasContacts(wrongSize, {4}));
}
