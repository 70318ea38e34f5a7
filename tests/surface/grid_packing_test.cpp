// A surface grid packed away between commands comes back voxel for voxel, travels with the
// surface's copies and exchanges, and never comes back wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "surface/grid_packing.h"
#include "surface/large_blocks.h"
#include "surface/molecular_surface.h"
#include "surface/surface_copy.h"
#include "surface_chain.h"
#include "tests/surface/mesh_checks.h"

namespace {

// Every voxel's word, and its value's bits above them.
std::vector<uint64_t> voxelBits(const MolecularSurface& s) {
    std::vector<uint64_t> bits((size_t)s.voxelCount());
    for (size_t i = 0; i < bits.size(); i++) {
        const float value = s.valueAt((int64_t)i);
        uint32_t valueBits;
        std::memcpy(&valueBits, &value, sizeof valueBits);
        bits[i] = (uint64_t)s.grid[i].word | (uint64_t)valueBits << 32;
    }
    return bits;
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
    const std::vector<uint64_t> before = voxelBits(s);
    ASSERT_TRUE(s.gridIsMeshGrid());
    ASSERT_TRUE(s.packGrid());
    EXPECT_EQ(s.grid, nullptr);
    EXPECT_TRUE(s.gridPacked());
    EXPECT_TRUE(s.gridIsMeshGrid()) << "still the grid of the mesh";
    EXPECT_EQ(s.values, nullptr);
    EXPECT_FALSE(s.packedValues.empty()) << "the cavity numbers are packed too";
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
        EXPECT_TRUE(voxelBits(*t) == before);
        EXPECT_TRUE(t->unpackGrid()) << "nothing to unpack";
    }
    EXPECT_TRUE(s.gridIsMeshGrid());
}

TEST_F(GridPackingTest, DamagedPackedGridIsKeptAndNeverUnpacksWrong) {
    ASSERT_TRUE(s.packGrid());
    // Whole runs of voxels, a run of their values cut short.
    MolecularSurface values;
    ASSERT_TRUE(copySurface(s, values, SurfaceGrid));
    ASSERT_FALSE(values.packedValues.empty());
    values.packedValues[0].resize(values.packedValues[0].size() / 2);
    const std::vector<std::vector<unsigned char>> keptValues = values.packedValues;
    EXPECT_FALSE(values.unpackGrid());
    EXPECT_EQ(values.grid, nullptr);
    EXPECT_EQ(values.values, nullptr);
    EXPECT_TRUE(values.packedValues == keptValues);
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

// The solvent-excluded chain whose triangulation packs the grid once it has the solid as bits:
// the steps after it read the voxel words kept beside the packed grid, and give the mesh of the
// chain that keeps its grid; the grid packs to the bytes that chain's grid packs to at its end.
TEST(GridPackedByTriangulation, GivesTheMeshAndPackedGridOfTheChainKeepingIt) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    const std::vector<AtomRecord> atoms = surfacechain::firstModel("1ubq.pdb");
    MolecularSurface kept, packed;
    ASSERT_TRUE(surfacechain::build(kept, atoms, Ses));
    ASSERT_TRUE(surfacechain::build(packed, atoms, Ses, GridAfterTriangulation::Pack));
    ASSERT_GT(kept.voxelCount(), MolecularSurface::packedGridRun);  // more than one run
    ASSERT_GT(kept.faceCount, 0);
    ASSERT_NE(kept.grid, nullptr);
    EXPECT_FALSE(kept.packedWords.kept());
    EXPECT_EQ(packed.grid, nullptr);
    ASSERT_TRUE(packed.gridPacked());
    ASSERT_TRUE(packed.packedWords.kept());
    EXPECT_TRUE(packed.gridIsMeshGrid());
    EXPECT_EQ(meshchecks::meshDifferences(kept, packed), 0);
    // Every voxel's word, those of the empty outside and the rows' ends included, in the
    // surface and in a copy of it, while the rows keep well under half the grid's words.
    auto wrongWords = [&](const MolecularSurface& t) {
        const VoxelWords words = t.voxelWords();
        int64_t wrong = words ? 0 : -1;
        for (int x = 0; x < kept.dimX && words; x++)
            for (int y = 0; y < kept.dimY; y++)
                for (int z = 0; z < kept.dimZ; z++)
                    wrong += words(x, y, z) != kept.grid[kept.voxelIndex(x, y, z)].word;
        return wrong;
    };
    EXPECT_EQ(wrongWords(packed), 0);
    MolecularSurface copy;
    ASSERT_TRUE(copySurface(packed, copy, SurfaceGrid));
    EXPECT_EQ(wrongWords(copy), 0);
    EXPECT_LT(packed.packedWords.count, (size_t)kept.voxelCount() / 2);

    const std::vector<uint64_t> before = voxelBits(kept);
    ASSERT_TRUE(kept.packGrid());
    EXPECT_TRUE(packed.packedGrid == kept.packedGrid);
    ASSERT_TRUE(packed.unpackGrid());
    EXPECT_FALSE(packed.packedWords.kept()) << "the words go when the grid comes back";
    EXPECT_TRUE(voxelBits(packed) == before);
}

// The words kept beside a packed grid read back voxel for voxel: a byte each where every tile
// of rows holds few enough distinct words, whole words where one holds more.
TEST(KeptWords, ReadBackAsBytesOrWholeWords) {
    for (const int distinct : {PackedWords::wordTableSize, PackedWords::wordTableSize + 1}) {
        MolecularSurface s;
        s.dimX = 3;
        s.dimY = 2 * PackedWords::wordTileRows + 1;  // the last tile short
        s.dimZ = 2 * PackedWords::wordTableSize;
        ASSERT_TRUE(s.allocateGrid());
        auto set = [&](int x, int y, int z, int atom, bool solid) {
            Voxel& v = s.grid[s.voxelIndex(x, y, z)];
            v.atom = atom;
            v.solid = solid ? 1 : 0;
        };
        // One tile's rows hold the distinct words (no cleared voxel among them), in no order;
        // a second row repeats some of them.
        for (int k = 0; k < distinct; k++) {
            const int atom = 1000 - (k * 37) % distinct;
            set(1, PackedWords::wordTileRows, k, atom, atom % 2 == 0);
            if (k < 10) set(1, PackedWords::wordTileRows + 1, k, atom, atom % 2 == 0);
        }
        // Rows of other tiles: gaps of cleared voxels inside a stretch, the short tile.
        set(0, 0, 5, 7, true);
        set(0, 0, 40, 8, false);
        set(2, 2 * PackedWords::wordTileRows, 0, 9, true);
        set(2, 2 * PackedWords::wordTileRows, s.dimZ - 1, 9, true);
        const std::vector<uint64_t> before = voxelBits(s);
        ASSERT_TRUE(s.packGridKeepingWords());
        EXPECT_EQ(s.packedWords.bytes != nullptr, distinct <= PackedWords::wordTableSize);
        EXPECT_EQ(s.packedWords.data != nullptr, distinct > PackedWords::wordTableSize);
        const VoxelWords words = s.voxelWords();
        ASSERT_TRUE(words);
        int64_t wrong = 0;
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++)
                    wrong += words(x, y, z) != (uint32_t)before[(size_t)s.voxelIndex(x, y, z)];
        EXPECT_EQ(wrong, 0) << distinct << " distinct words";
        MolecularSurface copy;
        ASSERT_TRUE(copySurface(s, copy, SurfaceGrid));
        EXPECT_EQ(copy.packedWords.bytes != nullptr, s.packedWords.bytes != nullptr);
        EXPECT_EQ(copy.voxelWords()(1, PackedWords::wordTileRows, 0), words(1, PackedWords::wordTileRows, 0));
    }
}

// Planes packed as they come keep their words a byte each until a tile of a later plane holds
// more distinct words than a byte names: from then on every word is kept whole, those of the
// planes before too.
TEST(KeptWords, PlanesTurnToWholeWordsWhereATileHoldsMore) {
    for (const bool many : {false, true}) {
        MolecularSurface whole;
        whole.dimX = 4;
        whole.dimY = PackedWords::wordTileRows + 1;
        whole.dimZ = 2 * PackedWords::wordTableSize;
        // Two parts: planes 0-1, and planes 1-3 of which 2-3 are added.
        MolecularSurface parts[2];
        const int partFirst[2] = {0, 1}, x0[2] = {0, 2}, x1[2] = {2, 4};
        std::vector<uint32_t> expected((size_t)whole.voxelCount(), 0);
        for (int k = 0; k < 2; k++) {
            MolecularSurface& p = parts[k];
            p.dimX = x1[k] - partFirst[k];
            p.dimY = whole.dimY;
            p.dimZ = whole.dimZ;
            ASSERT_TRUE(p.allocateGrid());
            for (int x = partFirst[k]; x < x1[k]; x++)
                for (int y = 0; y < p.dimY; y++) {
                    // Plane 3's first tile: one more distinct word than a table holds.
                    const int n = x == 3 && y == 0 && many ? PackedWords::wordTableSize + 1
                                                           : 3 + (x + y) % 5;
                    for (int z = 0; z < n; z++) {
                        Voxel& v = p.grid[p.voxelIndex(x - partFirst[k], y, z + y)];
                        v.atom = x == 3 && y == 0 ? z : 100 * x + y + z % 3;
                        v.solid = (z + x) % 2;
                        if (x >= x0[k]) expected[(size_t)whole.voxelIndex(x, y, z + y)] = v.word;
                    }
                }
        }
        PlanePacker packer(whole);
        for (int k = 0; k < 2; k++) ASSERT_TRUE(packer.add(parts[k], partFirst[k], x0[k], x1[k]));
        ASSERT_TRUE(packer.finish(whole));
        EXPECT_EQ(whole.packedWords.data != nullptr, many);
        EXPECT_EQ(whole.packedWords.bytes != nullptr, !many);
        const VoxelWords words = whole.voxelWords();
        ASSERT_TRUE(words);
        int64_t wrong = 0;
        for (int x = 0; x < whole.dimX; x++)
            for (int y = 0; y < whole.dimY; y++)
                for (int z = 0; z < whole.dimZ; z++)
                    wrong += words(x, y, z) != expected[(size_t)whole.voxelIndex(x, y, z)];
        EXPECT_EQ(wrong, 0) << (many ? "whole words" : "bytes");
        // The packed planes come back as they were added.
        ASSERT_TRUE(whole.unpackGrid());
        wrong = 0;
        for (int64_t i = 0; i < whole.voxelCount(); i++) wrong += whole.grid[i].word != expected[(size_t)i];
        EXPECT_EQ(wrong, 0);
    }
}

// Refuses the zeroed blocks of more than bytes bytes while it lives.
struct RefusedBlocks {
    explicit RefusedBlocks(size_t bytes) { largeblocks::refuseZeroedBlocksOver(bytes); }
    ~RefusedBlocks() { largeblocks::refuseZeroedBlocksOver(SIZE_MAX); }
};

// Without the memory to pack the grid with its words the triangulation keeps the grid, and the
// chain gives the mesh and the grid of the chain that keeps it.
TEST(GridPackedByTriangulation, WithoutMemoryToPackKeepsTheGrid) {
    REQUIRE_SHARED_DATA("1hpv.pdb");
    const std::vector<AtomRecord> atoms = surfacechain::firstModel("1hpv.pdb");
    MolecularSurface kept, packed, s;
    ASSERT_TRUE(surfacechain::build(kept, atoms, Ses));
    ASSERT_TRUE(surfacechain::prepare(packed, atoms, Ses));
    packed.triangulateVoxels(Ses, GridAfterTriangulation::Pack);
    ASSERT_NE(packed.packedWords.bytes, nullptr);  // a byte a word
    const size_t wordBytes = packed.packedWords.count;
    // The words' block is the largest the triangulation asks for; the parts take blocks of
    // 1 MiB.
    ASSERT_GT(wordBytes, (size_t)1 << 20);
    ASSERT_TRUE(surfacechain::prepare(s, atoms, Ses));
    {
        RefusedBlocks refused(wordBytes - 1);
        surfacechain::mesh(s, atoms, Ses, GridAfterTriangulation::Pack);
    }
    ASSERT_NE(s.grid, nullptr);
    EXPECT_FALSE(s.gridPacked());
    EXPECT_FALSE(s.packedWords.kept());
    ASSERT_GT(kept.faceCount, 0);
    EXPECT_EQ(meshchecks::meshDifferences(kept, s), 0);
    EXPECT_TRUE(voxelBits(s) == voxelBits(kept));
}

}  // namespace
