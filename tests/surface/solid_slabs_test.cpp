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
