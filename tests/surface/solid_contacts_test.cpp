// Mending of the voxel solid before the triangulation: afterwards no edge of the mesh has more
// than two faces and no vertex joins two sheets, the solid only grew, and the result is the
// same on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "tests/surface/mesh_checks.h"

using meshchecks::makeGrid;
using meshchecks::nonManifoldEdges;
using meshchecks::pinchVertices;
using meshchecks::unpairedEdges;

namespace {

void setSolid(MolecularSurface& s, int x0, int y0, int z0, int x1, int y1, int z1,
              uint8_t solid = 1) {
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++) s.voxel(x, y, z).solid = solid;
}

// Rough blobs: a ball with random voxels on and around its rim, and loose random voxels.
void roughBlob(MolecularSurface& s, unsigned seed, double density) {
    std::mt19937 rng(seed);
    double cx = (s.dimX - 1) / 2.0, cy = (s.dimY - 1) / 2.0, cz = (s.dimZ - 1) / 2.0;
    double r = std::min(s.dimX, std::min(s.dimY, s.dimZ)) / 4.0;
    for (int x = 1; x < s.dimX - 1; x++)
        for (int y = 1; y < s.dimY - 1; y++)
            for (int z = 1; z < s.dimZ - 1; z++) {
                double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
                bool solid = d2 <= r * r || (rng() % 1000) < density * 1000;
                s.voxel(x, y, z).solid = solid ? 1 : 0;
                s.voxel(x, y, z).atom = solid ? (int)(rng() % 50) : -1;
            }
}

// A solid block of 9 voxels a side in an 11-voxel grid whose middle 3 x 3 x 3 voxels are
// given as nine rows: for z - 1, z, z + 1 in turn the rows y + 1, y, y - 1, each from x - 1
// to x + 1, '#' solid.
void carvedBlock(MolecularSurface& s, const std::vector<const char*>& rows) {
    makeGrid(s, 11, 11, 11);
    setSolid(s, 1, 1, 1, 9, 9, 9);
    for (int dz = -1; dz <= 1; dz++)
        for (int dy = 1; dy >= -1; dy--)
            for (int dx = -1; dx <= 1; dx++)
                s.voxel(5 + dx, 5 + dy, 5 + dz).solid =
                    rows[(size_t)((dz + 1) * 3 + (1 - dy))][dx + 1] == '#';
}

struct ContactCase {
    const char* name;
    void (*build)(MolecularSurface&);
};

const ContactCase contactCases[] = {
    // Two empty voxels inside a block touching only along a voxel edge.
    {"enclosed edge contact",
     [](MolecularSurface& s) {
         makeGrid(s, 8, 8, 8);
         setSolid(s, 1, 1, 1, 6, 6, 6);
         s.voxel(3, 4, 3).solid = s.voxel(4, 3, 3).solid = 0;
     }},
    // A slit one voxel high in a block, in two parts that meet along a voxel edge: open to the
    // block's sides, and as two closed pockets.
    {"slit to the sides",
     [](MolecularSurface& s) {
         makeGrid(s, 10, 10, 7);
         setSolid(s, 1, 1, 1, 8, 8, 5);
         setSolid(s, 5, 4, 3, 8, 8, 3, 0);
         setSolid(s, 1, 1, 3, 4, 3, 3, 0);
     }},
    {"slit pockets",
     [](MolecularSurface& s) {
         makeGrid(s, 10, 10, 7);
         setSolid(s, 1, 1, 1, 8, 8, 5);
         setSolid(s, 5, 4, 3, 6, 5, 3, 0);
         setSolid(s, 3, 2, 3, 4, 3, 3, 0);
     }},
    // A cross one voxel thin standing on a block.
    {"thin cross",
     [](MolecularSurface& s) {
         makeGrid(s, 7, 7, 7);
         setSolid(s, 1, 1, 1, 5, 5, 2);
         setSolid(s, 3, 3, 3, 3, 3, 5);
         setSolid(s, 2, 3, 4, 4, 3, 4);
     }},
    // A sheet one voxel thin.
    {"thin sheet",
     [](MolecularSurface& s) {
         makeGrid(s, 8, 8, 5);
         setSolid(s, 1, 1, 2, 6, 6, 2);
     }},
    {"rough blob", [](MolecularSurface& s) { makeGrid(s, 16, 16, 16); roughBlob(s, 3, 0.15); }},
    {"porous block",
     [](MolecularSurface& s) {
         makeGrid(s, 14, 14, 14);
         setSolid(s, 1, 1, 1, 12, 12, 12);
         std::mt19937 rng(9);
         for (int k = 0; k < 200; k++) s.voxel(1 + rng() % 12, 1 + rng() % 12, 1 + rng() % 12).solid = 0;
     }},
    {"dense noise", [](MolecularSurface& s) { makeGrid(s, 14, 14, 14); roughBlob(s, 11, 0.45); }},
    // Two pockets of one voxel on either side of a voxel: their shells touch at it.
    {"pockets on both sides of a voxel",
     [](MolecularSurface& s) {
         makeGrid(s, 9, 9, 9);
         setSolid(s, 1, 1, 1, 7, 7, 7);
         s.voxel(4, 4, 3).solid = s.voxel(4, 4, 5).solid = 0;
     }},
    // Neighbourhoods of voxels of real van der Waals solids where two sheets touch at the
    // voxel, inside a block.
    {"sheets touching at a voxel (1)",
     [](MolecularSurface& s) {
         carvedBlock(s, {"...", "##.", "###", "###", ".#.", "###", "###", "###", "###"});
     }},
    {"sheets touching at a voxel (2)",
     [](MolecularSurface& s) {
         carvedBlock(s, {"...", ".##", "###", "###", ".#.", ".##", "###", "###", "###"});
     }},
    {"sheets touching at a voxel (3)",
     [](MolecularSurface& s) {
         carvedBlock(s, {"###", ".##", ".##", "#.#", "###", "..#", "###", "###", "..#"});
     }},
};

}  // namespace

TEST(SolidContacts, MendedSolidsGiveManifoldMeshes) {
    for (const ContactCase& c : contactCases) {
        MolecularSurface s;
        c.build(s);
        s.triangulateVoxels(Vms);
        EXPECT_GT(nonManifoldEdges(s) + pinchVertices(s), 0) << c.name;
        std::vector<uint8_t> before(s.voxelCount());
        for (int64_t i = 0; i < s.voxelCount(); i++) before[i] = s.grid[i].solid;

        EXPECT_GT(s.closeSolidContacts(Vms), 0) << c.name;
        for (int64_t i = 0; i < s.voxelCount(); i++)
            ASSERT_TRUE(s.grid[i].solid >= before[i]) << c.name;  // only filled
        EXPECT_EQ(s.closeSolidContacts(Vms), 0) << c.name;       // a fixed point
        s.triangulateVoxels(Vms);
        ASSERT_GT(s.faceCount, 0) << c.name;
        EXPECT_EQ(nonManifoldEdges(s), 0) << c.name;
        EXPECT_EQ(pinchVertices(s), 0) << c.name;
        EXPECT_EQ(unpairedEdges(s), 0) << c.name;
        EXPECT_GT(meshchecks::signedVolume(s), 0) << c.name;
        EXPECT_TRUE(meshchecks::wellFormed(s)) << c.name;
    }
}

// The excluded solid is still in mark before its triangulation: the mending works there and
// leaves solid (the accessible solid) alone.
TEST(SolidContacts, ExcludedSolidIsMendedInMark) {
    MolecularSurface s;
    makeGrid(s, 8, 8, 8);
    setSolid(s, 1, 1, 1, 6, 6, 6);
    s.voxel(3, 4, 3).solid = s.voxel(4, 3, 3).solid = 0;
    for (int64_t i = 0; i < s.voxelCount(); i++) {
        s.grid[i].mark = s.grid[i].solid;
        s.grid[i].solid = 0;
    }
    EXPECT_GT(s.closeSolidContacts(Ses), 0);
    for (int64_t i = 0; i < s.voxelCount(); i++) ASSERT_EQ(s.grid[i].solid, 0);
    s.triangulateVoxels(Ses);
    EXPECT_EQ(nonManifoldEdges(s), 0);
    EXPECT_EQ(unpairedEdges(s), 0);
}

// A filled voxel keeps an atom it has and otherwise takes that of a solid neighbour.
TEST(SolidContacts, FilledVoxelsCarryAnAtom) {
    MolecularSurface s;
    makeGrid(s, 8, 8, 8);
    setSolid(s, 1, 1, 1, 6, 6, 6);
    s.voxel(3, 4, 3).solid = s.voxel(4, 3, 3).solid = 0;
    std::vector<uint8_t> before(s.voxelCount());
    for (int64_t i = 0; i < s.voxelCount(); i++) {
        before[i] = s.grid[i].solid;
        if (s.grid[i].solid) s.grid[i].atom = 7;
    }
    // The empty voxels of the contact have an atom of their own.
    s.voxel(3, 4, 3).atom = s.voxel(4, 3, 3).atom = 2;
    ASSERT_GT(s.closeSolidContacts(Vms), 0);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++)
            for (int z = 0; z < 8; z++) {
                int64_t i = s.voxelIndex(x, y, z);
                if (!s.grid[i].solid || before[i]) continue;
                bool contact = z == 3 && ((x == 3 && y == 4) || (x == 4 && y == 3));
                EXPECT_EQ(s.grid[i].atom, contact ? 2 : 7) << x << " " << y << " " << z;
            }
}

TEST(SolidContacts, ThreadsGiveTheSameSolid) {
    MolecularSurface one, many;
    makeGrid(one, 40, 24, 24);
    makeGrid(many, 40, 24, 24);
    roughBlob(one, 5, 0.3);
    roughBlob(many, 5, 0.3);
    surfacethreads::setThreadLimit(1);
    int64_t a = one.closeSolidContacts(Vms);
    surfacethreads::setThreadLimit(5);
    int64_t b = many.closeSolidContacts(Vms);
    surfacethreads::setThreadLimit(0);
    EXPECT_GT(a, 0);
    EXPECT_EQ(a, b);
    int differ = 0;
    for (int64_t i = 0; i < one.voxelCount(); i++)
        differ += one.grid[i].solid != many.grid[i].solid || one.grid[i].atom != many.grid[i].atom;
    EXPECT_EQ(differ, 0);
}
